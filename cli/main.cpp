// SPDX-License-Identifier: GPL-3.0-or-later
// quillform-trace: batch tracing from the command line, through the same
// core as the window. Needs no display: only Qt Core and Gui's decoders, and
// a QCoreApplication (no event loop) that holds the translators.
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImageReader>

#include <csignal>
#include <cstdio>
#include <string>

#include "cli/Batch.h"
#include "cli/Options.h"
#include "picture/Decoders.h"
#include "util/Translations.h"

namespace {

// Qt makes its image plugins lazily, the first time a picture asks for them.
// Asking once here, on the main thread, has them all made before any worker
// starts, so no two jobs race to make them.
void LoadDecoderPlugins() {
  QByteArray nothing(16, '\0');
  QBuffer buffer(&nothing);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  [[maybe_unused]] const bool known = reader.canRead();
}

}  // namespace

int main(int argc, char** argv) {
  // Under a file size limit a write that reaches it fails with EFBIG and the
  // picture is reported as failed, instead of the whole batch being killed.
  std::signal(SIGXFSZ, SIG_IGN);
  using namespace quillform::cli;
  // The application object only answers QCoreApplication::translate and
  // applicationDirPath; it sees no argument of ours (Qt would take some).
  int application_argc = 1;
  const QCoreApplication application(application_argc, argv);
  quillform::InstallTranslations(*QCoreApplication::instance());
  Options options;
  const ParseResult parsed = ParseCommandLine(argc, argv, options);
  switch (parsed.status) {
    case ParseStatus::kHelp:
      std::fputs(HelpText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
    case ParseStatus::kVersion:
      std::printf("%s (Quillform) %s\n", kProgramName, QUILLFORM_VERSION);
      return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
    case ParseStatus::kUsage:
      std::fprintf(stderr, "%s: %s\n%s", kProgramName, parsed.message.c_str(), UsageLine().c_str());
      return kExitUsage;
    case ParseStatus::kRun: break;
  }
  // The decode limit is process-wide in Qt: set it before any thread reads.
  quillform::PrepareDecoders();
  LoadDecoderPlugins();
  return RunBatch(options, PlanJobs(options));
}
