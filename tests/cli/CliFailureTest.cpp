// SPDX-License-Identifier: GPL-3.0-or-later
// quillform-trace when things go wrong: a line per bad picture naming it and
// the cause, the other pictures still written, status 1, no file replaced
// by anything but a complete one, and control-C stopping cleanly.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace quillform::test {
namespace {

std::string Square() {
  return PgmWithRects(40, 40, {{5, 5, 20, 20, 0}});
}

// A noisy picture whose trace is large (many small shapes).
std::string Noise(int size, unsigned seed) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
  unsigned state = seed * 2654435761U + 1;
  for (std::uint8_t& p : pixels) {
    state = state * 1103515245U + 12345U;
    p = (state >> 16) % 3 == 0 ? 0 : 255;
  }
  return Pgm(size, size, pixels);
}

bool LeftoverTemporaries(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(".quillform-", 0) == 0) return true;
  }
  return false;
}

TEST(CliFailures, ABadPictureAmongGoodOnesIsNamedAndTheOthersAreWritten) {
  ScratchDir dir;
  WriteFile(dir / "good1.pgm", Square());
  WriteFile(dir / "good2.pgm", Square());
  std::string cut = Square();
  cut.resize(cut.size() / 2);
  WriteFile(dir / "cut.pgm", cut);
  WriteFile(dir / "text.png", "no picture at all");
  fs::create_directory(dir / "folder.png");
  const ProgramRun run = RunTrace({(dir / "good1.pgm").string(), (dir / "cut.pgm").string(),
                                   (dir / "missing.png").string(), (dir / "text.png").string(),
                                   (dir / "folder.png").string(), (dir / "good2.pgm").string(), "-j", "1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(fs::exists(dir / "good1.svg"));
  EXPECT_TRUE(fs::exists(dir / "good2.svg"));
  for (const char* none : {"cut.svg", "missing.svg", "text.svg", "folder.svg"})
    EXPECT_FALSE(fs::exists(dir / none));
  const std::string p = "quillform-trace: " + dir.path().string() + "/";
  EXPECT_EQ(run.err, p + "cut.pgm: the picture file is damaged or incomplete\n" + p +
                         "missing.png: the picture file was not found or cannot be opened\n" + p +
                         "text.png: the file is not a picture of a known format\n" + p +
                         "folder.png: that is a folder, not a picture\n");
}

TEST(CliFailures, AnUnreadablePictureIsNamed) {
  ScratchDir dir;
  fs::permissions(dir.path(), fs::perms::all);  // the unprivileged run writes here
  WriteFile(dir / "locked.pgm", Square());
  WriteFile(dir / "open.pgm", Square());
  fs::permissions(dir / "locked.pgm", fs::perms::none);
  Child::Setup setup;
  if (::geteuid() == 0) setup.uid = 65534;  // as root nothing is unreadable: run as nobody
  const ProgramRun run = RunTrace({(dir / "locked.pgm").string(), (dir / "open.pgm").string()}, setup);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quillform-trace: " + (dir / "locked.pgm").string() + ": permission denied\n");
  EXPECT_TRUE(fs::exists(dir / "open.svg"));
}

TEST(CliFailures, AMissingOutputFolderStopsBeforeAnyWork) {
  ScratchDir dir;
  WriteFile(dir / "in.pgm", Square());
  const ProgramRun run = RunTrace({"-d", (dir / "nowhere").string(), (dir / "in.pgm").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "quillform-trace: the output folder \"" + (dir / "nowhere").string() + "\" does not exist\n");
  const ProgramRun file = RunTrace({"-d", (dir / "in.pgm").string(), (dir / "in.pgm").string()});
  EXPECT_EQ(file.status, 1);
  EXPECT_NE(file.err.find("is not a folder"), std::string::npos);
  // -o into a missing folder: the writer's own message.
  const ProgramRun output = RunTrace({(dir / "in.pgm").string(), "-o", (dir / "nowhere/out.svg").string()});
  EXPECT_EQ(output.status, 1);
  EXPECT_NE(output.err.find("the folder does not exist."), std::string::npos) << output.err;
}

TEST(CliFailures, AFullDiskLeavesTheOldFileAndNoTemporaryFile) {
  ScratchDir dir;
  const fs::path disk = dir / "disk";
  fs::create_directory(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs (needs root): " << std::strerror(errno);
  }
  struct Unmount {
    fs::path path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};

  WriteFile(dir / "small.pgm", Square());
  WriteFile(dir / "big.pgm", Noise(400, 1));  // its SVG is several megabytes
  WriteFile(disk / "big.svg", "the old file");
  const ProgramRun run =
      RunTrace({"-d", disk.string(), (dir / "big.pgm").string(), (dir / "small.pgm").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "quillform-trace: " + (dir / "big.pgm").string() + ": Could not write \"" +
                (disk / "big.svg").string() +
                "\": the disk is full (replacing a file needs room for the old and the new one at the same "
                "time).\n");
  EXPECT_EQ(ReadFile(disk / "big.svg"), "the old file");
  EXPECT_TRUE(fs::exists(disk / "small.svg"));  // the next picture still fits
  EXPECT_FALSE(LeftoverTemporaries(disk));
}

// Under a file size limit the file that would pass it fails with a message
// and the rest of the batch goes on; the program is not killed by SIGXFSZ
// (the child starts with SIGXFSZ at its default action).
TEST(CliFailures, AFileSizeLimitFailsOnlyThePictureThatReachesIt) {
  ScratchDir dir;
  WriteFile(dir / "small.pgm", Square());
  WriteFile(dir / "big.pgm", Noise(400, 1));  // megabytes of PDF
  const std::string out = dir.Dir("out");
  const struct {
    const char* name;
    std::vector<std::string> args;
    fs::path refused;
    std::optional<fs::path> written;
  } cases[] = {
      {"-o", {"-o", (dir / "big.pdf").string(), (dir / "big.pgm").string()}, dir / "big.pdf", std::nullopt},
      {"-d",
       {"-j", "1", "-f", "pdf", "-d", out, (dir / "big.pgm").string(), (dir / "small.pgm").string()},
       fs::path(out) / "big.pdf",
       fs::path(out) / "small.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Child::Setup setup;
    setup.fileSizeLimit = 64 * 1024;
    const ProgramRun run = RunTrace(c.args, setup);
    EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.rfind("quillform-trace: " + (dir / "big.pgm").string() + ": Could not write \"" +
                                c.refused.string() + "\": ",
                            0),
              0U)
        << run.err;
    EXPECT_NE(run.err.find("too large"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(c.refused));
    EXPECT_FALSE(LeftoverTemporaries(c.refused.parent_path()));
    if (c.written) {
      const std::string pdf = ReadFile(*c.written);
      EXPECT_EQ(pdf.rfind("%PDF-", 0), 0U);
      EXPECT_NE(pdf.find("%%EOF"), std::string::npos);
    }
  }
}

// A limit on data lends fewer threads than -j asks for (every thread's stack
// counts against it): the workers that start trace every picture between
// them, and the program is not ended by the exception of the first thread
// that could not start.
TEST(CliFailures, FewerThreadsThanAskedForStillTraceEveryPicture) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's shadow memory counts against the limit";
#else
  ScratchDir dir;
  const std::string out = dir.Dir("out");
  std::vector<std::string> args{"-j", "64", "-d", out};
  for (int i = 0; i < 64; ++i) {
    const fs::path picture = dir / Numbered("p", i, ".pgm");
    WriteFile(picture, Square());
    args.push_back(picture.string());
  }
  Child::Setup setup;
  setup.dataLimit = rlim_t{256} << 20;  // the process and some 25 stacks of 8 MiB, not 64
  const ProgramRun run = RunTrace(args, setup);
  EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal << ": " << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(fs::exists(fs::path(out) / Numbered("p", i, ".svg"))) << i;
#endif
}

// Potrace may run out of memory part way through a part of a page and hand
// back a trace it could not finish; freeing one could free some of its
// blocks twice and end the program (every rate below did, with SIGABRT or
// SIGSEGV). Now the picture fails with a message and nothing is written.
TEST(CliFailures, PotraceRunningOutOfMemoryPartWayFailsThePicture) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator must come first";
#else
  ScratchDir dir;
  // Lines of noise 30 rows high, 20 white rows apart: a page cut into parts.
  constexpr int kWidth = 1200;
  constexpr int kHeight = 1600;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight, 255);
  unsigned state = 7;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth && y % 50 < 30; ++x) {
      state = state * 1103515245U + 12345U;
      if ((state >> 16) % 3 == 0) pixels[static_cast<std::size_t>(y) * kWidth + x] = 0;
    }
  }
  WriteFile(dir / "page.pgm", Pgm(kWidth, kHeight, pixels));
  for (const char* every : {"70000", "20000", "5000", "1000"}) {
    SCOPED_TRACE(every);
    Child::Setup setup;
    setup.env = {std::string("LD_PRELOAD=") + QUILLFORM_FAILING_ALLOCATIONS,
                 std::string("QUILLFORM_FAIL_EVERY=") + every};
    const ProgramRun run = RunTrace({"-o", (dir / "page.svg").string(), (dir / "page.pgm").string()}, setup);
    EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("the picture could not be traced"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "page.svg"));
  }
#endif
}

TEST(CliFailures, NoClobberKeepsExistingFilesAndOtherwiseTheyAreReplaced) {
  ScratchDir dir;
  WriteFile(dir / "a.pgm", Square());
  WriteFile(dir / "b.pgm", Square());
  WriteFile(dir / "a.svg", "keep me");
  const ProgramRun kept = RunTrace({"--no-clobber", (dir / "a.pgm").string(), (dir / "b.pgm").string()});
  EXPECT_EQ(kept.status, 0);
  EXPECT_EQ(ReadFile(dir / "a.svg"), "keep me");
  EXPECT_TRUE(fs::exists(dir / "b.svg"));
  EXPECT_EQ(kept.err, "quillform-trace: " + (dir / "a.pgm").string() + ": \"" + (dir / "a.svg").string() +
                          "\" exists and is left as it is (--no-clobber)\n");
  const ProgramRun quiet = RunTrace({"--no-clobber", "-q", (dir / "a.pgm").string()});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");

  const ProgramRun replaced = RunTrace({(dir / "a.pgm").string()});
  EXPECT_EQ(replaced.status, 0);
  EXPECT_EQ(ReadFile(dir / "a.svg").rfind("<?xml", 0), 0U);
}

TEST(CliFailures, OneRunNeverWritesAFileTwiceNorOverAPicture) {
  ScratchDir dir;
  WriteFile(dir / "logo.pgm", Square());
  WriteFile(dir / "logo.ppm", PgmWithRects(30, 30, {{1, 1, 5, 5, 0}}));
  WriteFile(dir / "drawing.svg", Square());  // a picture with the output's name
  const std::string original = ReadFile(dir / "drawing.svg");
  const ProgramRun run = RunTrace(
      {"-j", "1", (dir / "logo.pgm").string(), (dir / "logo.ppm").string(), (dir / "drawing.svg").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find((dir / "logo.ppm").string() + ": its output \"" + (dir / "logo.svg").string() +
                         "\" is also the output of \"" + (dir / "logo.pgm").string() + "\""),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find((dir / "drawing.svg").string() + ": its output would replace the picture itself"),
            std::string::npos);
  EXPECT_EQ(ReadFile(dir / "drawing.svg"), original);

  // Nor over another picture of the same run, whatever the order.
  WriteFile(dir / "plan.svg", Square());
  WriteFile(dir / "plan.pgm", Square());
  const ProgramRun other = RunTrace({"-j", "1", (dir / "plan.svg").string(), (dir / "plan.pgm").string()});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find((dir / "plan.pgm").string() + ": its output would replace the picture \"" +
                           (dir / "plan.svg").string() + "\""),
            std::string::npos)
      << other.err;
  EXPECT_EQ(ReadFile(dir / "plan.svg"), original);
  // The first of the two got its file.
  const QImage rendered = ToolInstalled("rsvg-convert") ? RenderSvg(dir / "logo.svg") : QImage();
  if (!rendered.isNull()) {
    EXPECT_EQ(rendered.width(), 40);
  }
}

// Control-C mid-batch: the pictures in progress are finished, no new one is
// started, every file there is complete, and the program ends by SIGINT.
TEST(CliFailures, ControlCStopsCleanly) {
  ScratchDir dir;
  const std::string out = dir.Dir("out");
  std::vector<std::string> args{"-d", out, "-j", "2"};
  constexpr int kPictures = 40;
  for (int i = 0; i < kPictures; ++i) {
    const fs::path p = dir / Numbered("p", i, ".pgm");
    WriteFile(p, Noise(300, static_cast<unsigned>(i)));
    args.push_back(p.string());
  }
  // A full run of one picture, for what a complete file looks like.
  const std::string reference = dir.Dir("reference");
  ASSERT_EQ(RunTrace({"-d", reference, (dir / "p0.pgm").string()}).status, 0);

  Child child(args, {});
  // Wait for the first file, then interrupt.
  for (int i = 0; i < 12000 && !fs::exists(fs::path(out) / "p0.svg") && !fs::exists(fs::path(out) / "p1.svg");
       ++i) {
    ::usleep(5000);
  }
  child.Kill(SIGINT);
  const ProgramRun run = child.Wait();
  EXPECT_EQ(run.signal, SIGINT) << run.err;
  EXPECT_NE(run.err.find("pictures were not traced"), std::string::npos) << run.err;

  int written = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(name.rfind(".quillform-", 0), 0U) << "temporary file left: " << name;
    const std::string svg = ReadFile(entry.path());
    EXPECT_GE(svg.size(), 7U);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n") << name;
    ++written;
  }
  EXPECT_GE(written, 1);
  EXPECT_LT(written, kPictures);  // it stopped mid-batch
  if (fs::exists(fs::path(out) / "p0.svg")) {
    EXPECT_EQ(Blanked(ReadFile(fs::path(out) / "p0.svg")), Blanked(ReadFile(fs::path(reference) / "p0.svg")));
  }
}

// The scratch folder "-o -" writes into (the only quillform-trace-* entry of
// the child's TMPDIR), or an empty path.
fs::path ScratchIn(const fs::path& tmp) {
  for (const auto& entry : fs::directory_iterator(tmp)) {
    if (entry.path().filename().string().rfind("quillform-trace-", 0) == 0) return entry.path();
  }
  return {};
}

// "-o -" writes the file into a scratch folder and copies it to standard
// output. Standard output is not read, so the copy blocks with the job in
// progress; then control-C once (the copy is let through, the program ends
// by SIGINT) or twice (it ends at once): either way the folder is gone.
TEST(CliFailures, ControlCLeavesNoScratchFolderOfStandardOutput) {
  for (const bool twice : {false, true}) {
    SCOPED_TRACE(twice ? "twice" : "once");
    ScratchDir dir;
    const fs::path tmp = dir.Dir("tmp");
    WriteFile(dir / "big.pgm", Noise(400, 1));  // its SVG is far more than a pipe holds
    Child::Setup setup;
    setup.env = {"TMPDIR=" + tmp.string()};
    setup.holdStdout = true;
    Child child({"-o", "-", (dir / "big.pgm").string()}, setup);
    // The copy to standard output has begun once out.svg is complete in the folder.
    fs::path scratch;
    for (int i = 0; i < 12000 && (scratch.empty() || !fs::exists(scratch / "out.svg")); ++i) {
      ::usleep(5000);
      if (scratch.empty()) scratch = ScratchIn(tmp);
    }
    ASSERT_TRUE(fs::exists(scratch / "out.svg"));
    child.Kill(SIGINT);
    ASSERT_TRUE(child.WaitForErr("once more to stop at once"));
    if (twice) {
      child.Kill(SIGINT);
    } else {
      child.ReleaseStdout();
    }
    const ProgramRun run = child.Wait();
    EXPECT_EQ(run.signal, SIGINT) << run.err;
    EXPECT_EQ(ScratchIn(tmp), fs::path()) << "left behind: " << ScratchIn(tmp);
    if (!twice) {
      EXPECT_EQ(run.out.rfind("<?xml", 0), 0U);
      EXPECT_EQ(run.out.substr(run.out.size() - 7), "</svg>\n");
    }
  }
}

}  // namespace
}  // namespace quillform::test
