// SPDX-License-Identifier: GPL-3.0-or-later
// What the decoders print is caught by the scope of the thread that decodes,
// and only there: libpng's own errors as well as Qt's plugin warnings.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PictureTestUtil.h"
#include "picture/DecoderMessages.h"
#include "picture/Decoders.h"
#include "picture/PictureResult.h"
#include "support/BrokenPng.h"
#include "support/StderrToFile.h"

namespace quillform {
namespace {

std::mutex g_seen_mutex;
std::vector<std::string> g_seen;  // what reached the handler in place before ours

void Record(QtMsgType, const QMessageLogContext&, const QString& text) {
  const std::lock_guard lock(g_seen_mutex);
  g_seen.push_back(text.toStdString());
}

TEST(DecoderMessages, EachThreadCatchesItsOwnDecodersLinesAndNothingElse) {
  test::ScratchDir dir;
  const std::string cut = dir.Write("cut.png", test::PngCutInIdat());
  const std::string depth = dir.Write("depth.png", test::PngWithBadDepth());
  const auto decode = [](const std::string& path, std::vector<std::string>& lines, int& code) {
    for (int round = 0; round < 40; ++round) {
      const DecoderMessages said;
      QImage image;
      code = ReadPicture(path.c_str(), image, 0);
      lines = said.Lines();
      if (lines.size() != (path.find("cut") != std::string::npos ? 1U : 2U)) return;
    }
  };
  std::vector<std::string> cutLines, depthLines;
  int cutCode = 0, depthCode = 0;
  std::string err;
  {
    test::StderrToFile capture(dir.File("stderr"));
    std::thread a(decode, cut, std::ref(cutLines), std::ref(cutCode));
    std::thread b(decode, depth, std::ref(depthLines), std::ref(depthCode));
    a.join();
    b.join();
    err = capture.Restore();
  }
  EXPECT_EQ(cutCode, kPictureBadData);
  EXPECT_EQ(depthCode, kPictureBadData);
  EXPECT_EQ(cutLines, std::vector<std::string>{"libpng error: Read Error"});
  EXPECT_EQ(depthLines, (std::vector<std::string>{"libpng warning: Invalid bit depth in IHDR",
                                                  "libpng error: Invalid IHDR data"}));
  EXPECT_EQ(err, "");
}

// In a fresh process (the catching handler is installed once, over the one
// in place at the first scope): Record stands for the handler before ours.
void MessagesOutsideAScope(const std::string& cut) {
  qInstallMessageHandler(Record);
  bool ok = true;
  {
    const DecoderMessages said;  // installs the catching handler over Record
    qWarning("caught here");
    std::thread other([] { qWarning("from a thread with no scope"); });
    other.join();
    ok = ok && said.Lines() == std::vector<std::string>{"caught here"};
  }
  qWarning("after the scope");
  ok = ok && g_seen == std::vector<std::string>{"from a thread with no scope", "after the scope"};
  // libpng's error with no scope: printed as libpng prints it, and the
  // decoder still stops where libpng's own route stops it.
  QImage image;
  ok = ok && ReadPicture(cut.c_str(), image, 0) == kPictureBadData;
  std::fprintf(stderr, ok ? "routes kept\n" : "routes broken\n");
  std::exit(ok ? 0 : 1);
}

TEST(DecoderMessages, OutsideAScopeMessagesGoWhereTheyWentBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, not a fork of this one
  test::ScratchDir dir;
  const std::string cut = dir.Write("cut.png", test::PngCutInIdat());
  EXPECT_EXIT(MessagesOutsideAScope(cut), ::testing::ExitedWithCode(0),
              "^libpng error: Read Error\nroutes kept\n$");
}

TEST(DecoderMessages, NestedScopesAndEndlessRepeatsKeepTheFirstDistinctLines) {
  const DecoderMessages outer;
  {
    const DecoderMessages inner;
    qWarning("inner");
    EXPECT_EQ(inner.Summary(), "inner");
  }
  for (int i = 0; i < 1000; ++i) qWarning("again");
  for (int i = 0; i < 6; ++i) qWarning("line %d", i);
  EXPECT_EQ(outer.Summary(), "again; line 0; line 1; line 2 (and 3 more)");
}

}  // namespace
}  // namespace quillform
