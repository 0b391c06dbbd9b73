// SPDX-License-Identifier: GPL-3.0-or-later
// The file requester in a folder of 20 000 pictures, 200 of them with names
// that are not UTF-8, against an empty folder:
//   setup = making the dialog with its side bar and the list of names that
//           are not UTF-8 (Qt's own list fills later, on its own thread);
//   key   = one key typed into the pattern field: the file list narrowed
//           and the folder read again for names that are not UTF-8.
// Run offscreen:  QT_QPA_PLATFORM=offscreen ui_requester_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/ScratchDir.h"
#include "ui/RequestFile.h"
#include "ui/TestSeams.h"

namespace quillform {
namespace {

constexpr int kFiles = 20000;
constexpr int kNotUtf8 = 200;

std::string MakeFolder(int files, int not_utf8) {
  static const test::ScratchDir scratch;
  const std::filesystem::path folder = scratch.path() / std::to_string(files);
  std::filesystem::create_directories(folder);
  for (int i = 0; i < files; ++i) {
    std::string name = "scan " + std::to_string(i) + (i % 2 == 0 ? ".png" : ".jpg");
    if (i < not_utf8) name.insert(0, "caf\xe9 ");
    const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    ::close(fd);
  }
  return folder.string();
}

const std::string& Folder(benchmark::State& state) {
  static const std::string full = MakeFolder(kFiles, kNotUtf8);
  static const std::string empty = MakeFolder(0, 0);
  return state.range(0) != 0 ? full : empty;
}

constexpr char kPattern[] = "#?.(PPM|PNG|JPG|IFF|ILBM|GIF|BMP)";

void BM_RequesterSetUp(benchmark::State& state) {
  const std::string& folder = Folder(state);
  RequesterHooks hooks;
  hooks.run = [](QFileDialog&) { return static_cast<int>(QDialog::Rejected); };
  SetRequesterHooksForTesting(hooks);
  for (auto _ : state) benchmark::DoNotOptimize(RequestFile("Open...", 0, kPattern, folder.c_str()));
  SetRequesterHooksForTesting({});
}

void BM_PatternKey(benchmark::State& state) {
  const std::string& folder = Folder(state);
  RequesterHooks hooks;
  hooks.run = [&state](QFileDialog& dialog) {
    auto* field = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->lineEdit();
    field->setText(QStringLiteral("*.png"));
    bool grow = true;
    for (auto _ : state) {
      // Alternately one more and one less character, so the list changes.
      QKeyEvent key(QEvent::KeyPress, grow ? Qt::Key_G : Qt::Key_Backspace, Qt::NoModifier,
                    grow ? QStringLiteral("g") : QString());
      QApplication::sendEvent(field, &key);
      grow = !grow;
    }
    return static_cast<int>(QDialog::Rejected);
  };
  SetRequesterHooksForTesting(hooks);
  benchmark::DoNotOptimize(RequestFile("Open...", 0, kPattern, folder.c_str()));
  SetRequesterHooksForTesting({});
}

BENCHMARK(BM_RequesterSetUp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PatternKey)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quillform

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
