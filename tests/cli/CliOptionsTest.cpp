// SPDX-License-Identifier: GPL-3.0-or-later
// quillform-trace's options, each reaching potrace or the writer: small
// pictures where the option visibly changes the file, checked through
// rsvg-convert's rendering or the file's own structure; bad values refused.
#include <gtest/gtest.h>

#include <pty.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace quillform::test {
namespace {

// Black square 20 x 20 at (5, 5) and a 2 x 2 speck at (32, 32), on 40 x 40.
std::string SquareAndSpeck() {
  // The square covers 5 to 24 in both directions and the speck 32 to 33, so (15, 15) and (33, 33)
  // lie inside them, while (30, 15) and (2, 37) are background.
  return PgmWithRects(40, 40, {{5, 5, 20, 20, 0}, {32, 32, 2, 2, 0}});
}
// A grey patch at (10, 10), 20 x 20.
std::string GreyPatch(std::uint8_t grey) {
  return PgmWithRects(40, 40, {{10, 10, 20, 20, grey}});
}
// Two 4 x 4 blocks touching only at a corner: the turn policy decides whether
// they are one shape or two.
std::string DiagonalBlocks() {
  // The blocks cover 4 to 7 and 8 to 11 in both directions, so pixels (7, 7) and (8, 8) meet at
  // one corner and share no edge.
  return PgmWithRects(20, 20, {{4, 4, 4, 4, 0}, {8, 8, 4, 4, 0}});
}
// A disc of radius 40 on 100 x 100.
std::string Disc() {
  // Pixels are stored row by row, one byte each, and start out white.
  std::vector<std::uint8_t> pixels(100 * 100, 255);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      // Squared distances keep the test in whole numbers, and the rim itself is black: (50, 10)
      // gives 1600 and is inside, (50, 9) gives 1681 and is outside.
      if ((x - 50) * (x - 50) + (y - 50) * (y - 50) <= 40 * 40)
        pixels[static_cast<std::size_t>(y * 100 + x)] = 0;
    }
  }
  return Pgm(100, 100, pixels);
}

// Only the darkest quarter of the grey range passes here and only the lightest in White(). A grey
// from 64 to 191, such as a smoothed edge, satisfies neither, so sample points belong well inside
// a shape or the background.
bool Black(const QImage& image, int x, int y) {
  return qGray(image.pixel(x, y)) < 64;
}
bool White(const QImage& image, int x, int y) {
  return qGray(image.pixel(x, y)) > 191;
}

// One row of the option table. The picture is a function, so it is built when its test runs and
// not while the table is being initialised, and a plain function fits as well as a lambda that
// passes a grey value.
struct OptionCase {
  const char* name;
  std::function<std::string()> picture;
  std::vector<std::string> args;
  // Checks the SVG written with args against the one written without them.
  std::function<void(const std::string& svg, const std::string& plain, const QImage& rendered)> check;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of OptionCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.name;
}

class OptionTable : public ::testing::TestWithParam<OptionCase> {};

// Traces the same picture twice, once with default settings and once with the options of the row,
// then hands both files and the rendering of the second to the row's own check.
TEST_P(OptionTable, ReachesTheTrace) {
  const OptionCase& c = GetParam();
  if (!ToolInstalled("rsvg-convert")) GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
  ScratchDir dir;
  WriteFile(dir / "in.pgm", c.picture());
  // This run is the baseline. A comparison with it means nothing if it failed, so the test stops
  // here in that case.
  const ProgramRun plain = RunTrace({(dir / "in.pgm").string(), "-o", (dir / "plain.svg").string()});
  ASSERT_EQ(plain.status, 0) << plain.err;
  std::vector<std::string> args = c.args;
  // The options come first, then the picture and the output name, so the two runs differ only in
  // the row's options and the file they write.
  args.insert(args.end(), {(dir / "in.pgm").string(), "-o", (dir / "with.svg").string()});
  const ProgramRun with = RunTrace(args);
  ASSERT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(with.err, "");  // no progress line when standard error is no terminal
  const QImage rendered = RenderSvg(dir / "with.svg");
  // The checks read single pixels, which needs a real image, so a failed rendering ends the test
  // before they run.
  ASSERT_FALSE(rendered.isNull());
  c.check(ReadFile(dir / "with.svg"), ReadFile(dir / "plain.svg"), rendered);
}

const OptionCase kOptionCases[] = {
    {"TurdsizeRemovesTheSpeck",
     SquareAndSpeck,
     {"-t", "5"},
     [](const std::string&, const std::string& plain, const QImage& r) {
       EXPECT_TRUE(White(r, 33, 33));              // the 4-pixel speck is gone
       EXPECT_TRUE(Black(r, 15, 15));              // the square stays
       // Each separate outline begins with one move, so the count of moves tells how many shapes
       // were traced.
       EXPECT_EQ(CountSvgPaths(plain).moves, 2U);  // without the option both are there
     }},
    {"LongTurdsizeNameAndZeroKeepsIt",
     SquareAndSpeck,
     {"--turdsize=0"},
     [](const std::string&, const std::string&, const QImage& r) { EXPECT_TRUE(Black(r, 33, 33)); }},
    {"InvertSwapsBlackAndWhite",
     SquareAndSpeck,
     {"-i"},
     [](const std::string&, const std::string&, const QImage& r) {
       // The square turns white, and two background points, one near the lower left corner and one
       // to the right of the square, turn black.
       EXPECT_TRUE(White(r, 15, 15));
       EXPECT_TRUE(Black(r, 2, 37));
       EXPECT_TRUE(Black(r, 30, 15));
     }},
    {"LowerThresholdTurnsTheGreyPatchWhite",
     [] { return GreyPatch(100); },
     {"-k", "0.3"},
     [](const std::string& svg, const std::string& plain, const QImage& r) {
       // The patch has brightness 100 / 255, about 0.39. That is above 0.3, so it counts as white
       // and no outline is left, while the default run still finds one.
       EXPECT_TRUE(White(r, 20, 20));
       EXPECT_EQ(CountSvgPaths(svg).moves, 0U);
       EXPECT_EQ(CountSvgPaths(plain).moves, 1U);  // at 0.5 the patch (300 of 765) is black
     }},
    {"HigherThresholdTurnsTheGreyPatchBlack",
     [] { return GreyPatch(160); },
     {"--threshold", "0.7"},
     [](const std::string&, const std::string& plain, const QImage& r) {
       // The patch has brightness 160 / 255, about 0.63, which lies between the default 0.5 and
       // the 0.7 given here.
       EXPECT_TRUE(Black(r, 20, 20));
       EXPECT_EQ(CountSvgPaths(plain).moves, 0U);  // at 0.5 the patch (480 of 765) is white
     }},
    {"ThresholdOneMakesEverythingBlack",
     [] { return GreyPatch(250); },
     {"-k1"},
     [](const std::string&, const std::string&, const QImage& r) {
       // The first point is white background and the second the patch of grey 250, so even the
       // brightest pixels must turn black. The row also covers a value written directly after its
       // short option.
       EXPECT_TRUE(Black(r, 1, 1));
       EXPECT_TRUE(Black(r, 20, 20));
     }},
    {"AlphamaxZeroGivesPolygons",
     Disc,
     {"-a", "0"},
     [](const std::string& svg, const std::string& plain, const QImage& r) {
       // An empty file would have no curves either, so the black centre is needed to show that the
       // disc was really traced.
       EXPECT_EQ(CountSvgPaths(svg).curves, 0U);
       EXPECT_GT(CountSvgPaths(plain).curves, 0U);
       EXPECT_TRUE(Black(r, 50, 50));
     }},
    {"LongcurveKeepsEverySegment",
     Disc,
     {"-n"},
     [](const std::string& svg, const std::string& plain, const QImage&) {
       // The option turns off potrace's joining of neighbouring Bezier segments, so the same disc
       // needs strictly more of them than by default.
       EXPECT_GT(CountSvgPaths(svg).curves, CountSvgPaths(plain).curves);
     }},
    {"LooseOpttoleranceJoinsMoreSegments",
     Disc,
     {"-O", "1.5"},
     [](const std::string& svg, const std::string& plain, const QImage&) {
       // A larger tolerance lets potrace replace more runs of segments by a single curve, so the
       // count must fall below the default one.
       EXPECT_LT(CountSvgPaths(svg).curves, CountSvgPaths(plain).curves);
     }},
    {"TurnpolicyBlackJoinsDiagonalNeighbours",
     DiagonalBlocks,
     {"-z", "black", "-t", "0"},
     [](const std::string& svg, const std::string&, const QImage& r) {
       // One outline must hold both blocks. The two pixels, one in each block, rule out that one
       // of them was simply dropped.
       EXPECT_EQ(CountSvgPaths(svg).moves, 1U);
       EXPECT_TRUE(Black(r, 6, 6));
       EXPECT_TRUE(Black(r, 10, 10));
     }},
    {"TurnpolicyWhiteKeepsThemApart",
     DiagonalBlocks,
     {"--turnpolicy=white", "-t", "0"},
     [](const std::string& svg, const std::string&, const QImage&) {
       EXPECT_EQ(CountSvgPaths(svg).moves, 2U);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cli, OptionTable, ::testing::ValuesIn(kOptionCases),
                         [](const ::testing::TestParamInfo<OptionCase>& param) {
                           // The row's name becomes the last part of the test name, as in
                           // Cli/OptionTable.ReachesTheTrace/InvertSwapsBlackAndWhite. GoogleTest
                           // therefore needs names that are unique and free of spaces and
                           // punctuation.
                           return std::string(param.param.name);
                         });

TEST(CliOptions, EveryTurnPolicyIsAccepted) {
  ScratchDir dir;
  WriteFile(dir / "in.pgm", DiagonalBlocks());
  // Only acceptance is checked here, on the picture whose touching corners make the policy matter.
  // The shapes that black and white produce are checked in the option table.
  for (const char* policy : {"black", "white", "left", "right", "minority", "majority", "random"}) {
    SCOPED_TRACE(policy);
    const ProgramRun run =
        RunTrace({"-z", policy, (dir / "in.pgm").string(), "-o", (dir / "out.svg").string()});
    EXPECT_EQ(run.status, 0) << run.err;
  }
}

// The message is compared as a piece of the error text, so a row may give just its beginning, as
// the one for 99999999999 does.
struct BadCase {
  std::vector<std::string> args;
  const char* message;
};

TEST(CliOptions, BadUsageIsRefusedWithStatusTwoAndAUsageLine) {
  ScratchDir dir;
  const std::string in = (dir / "in.pgm").string();
  const std::string in2 = (dir / "in2.pgm").string();
  // Both pictures are valid, so a refusal can only come from the arguments.
  WriteFile(in, SquareAndSpeck());
  WriteFile(in2, SquareAndSpeck());
  // Many rows sit just past a limit: 65 colours where 64 is the most, upscale 0 and 5, a threshold
  // of 1.5. Others aim at parsing: nan is neither below 0 nor above 1, so a plain check for values
  // outside the range would let it through, 99999999999 does not fit a 32-bit integer, and auto2
  // and automatic must not pass as auto because they begin with it. An option that stands last
  // without its value must be reported too.
  const BadCase cases[] = {
      {{}, "no picture given"},
      {{"-k", "1.5", in}, "invalid threshold '1.5'"},
      {{"-k", "-0.1", in}, "invalid threshold '-0.1'"},
      {{"--threshold=half", in}, "invalid threshold 'half'"},
      {{"-k", "nan", in}, "invalid threshold 'nan'"},
      {{"-k", "auto2", in}, "invalid threshold 'auto2': a number from 0 to 1, or auto, is needed"},
      {{"--threshold=automatic", in}, "invalid threshold 'automatic'"},
      {{"--highpass=-1", in}, "invalid highpass radius '-1'"},
      {{"--highpass=x", in}, "invalid highpass radius 'x'"},
      {{in, "--highpass"}, "option --highpass needs a value"},
      {{"--upscale=5", in}, "invalid upscale '5'"},
      {{"--upscale=0", in}, "invalid upscale '0'"},
      {{"-t", "-1", in}, "invalid turdsize '-1'"},
      {{"-t", "2.5", in}, "invalid turdsize '2.5'"},
      {{"-t", "99999999999", in}, "invalid turdsize"},
      {{"-a", "-1", in}, "invalid alphamax '-1'"},
      {{"-O", "x", in}, "invalid opttolerance 'x'"},
      {{"-z", "sideways", in}, "invalid turnpolicy 'sideways'"},
      {{"-j", "0", in}, "invalid number of jobs '0'"},
      {{"--jobs=many", in}, "invalid number of jobs 'many'"},
      {{"-f", "png", in}, "invalid format 'png'"},
      {{"--frobnicate", in}, "unknown option '--frobnicate'"},
      {{"-x", in}, "unknown option -x"},
      {{in, "-o"}, "option -o needs a value"},
      {{"-o", (dir / "a.svg").string(), in, in2}, "-o names one output file, but 2 pictures"},
      {{"-o", (dir / "a.svg").string(), "-d", dir.path().string(), in}, "-o and -d cannot be used together"},
      {{"-", in}, "standard input ('-') can only be traced as the only picture"},
      {{"-c", "1", in}, "invalid number of colours '1': a whole number from 2 to 64, or auto, is needed"},
      {{"--colors=65", in}, "invalid number of colours '65'"},
      {{"-c", "8.5", in}, "invalid number of colours '8.5'"},
      {{"--colors=automatic", in}, "invalid number of colours 'automatic'"},
      {{"--colors=", in}, "invalid number of colours ''"},
      {{in, "-c"}, "option -c needs a value"},
      {{"-c", "8", "-k", "0.4", in}, "-k shapes the black-and-white bitmap and cannot be used with -c"},
      {{"--scan", "-c", "auto", in}, "--scan shapes the black-and-white bitmap"},
      {{"-c", "4", "-i", in}, "-i shapes the black-and-white bitmap"},
      {{"--upscale=2", "-c", "4", in}, "--upscale shapes the black-and-white bitmap"},
  };
  for (const BadCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const ProgramRun run = RunTrace(c.args);
    EXPECT_EQ(run.status, 2);
    // The program name is joined to the message before the search, so the message must follow it
    // directly.
    EXPECT_NE(run.err.find(std::string("quillform-trace: ") + c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Usage: quillform-trace [OPTION]... PICTURE..."), std::string::npos);
    EXPECT_EQ(run.out, "");
  }
  // The first name is where a trace of in.pgm goes by default, the second is the one the rows with
  // -o ask for.
  EXPECT_FALSE(fs::exists(dir / "in.svg"));  // nothing was traced
  EXPECT_FALSE(fs::exists(dir / "a.svg"));
}

TEST(CliOptions, HelpAndVersionGoToStandardOutput) {
  const ProgramRun help = RunTrace({"--help"});
  EXPECT_EQ(help.status, 0);
  // Searching backwards from position 0 can only match at the very start, so this asks whether the
  // text begins with the given words. Other tests here check file signatures the same way.
  EXPECT_EQ(help.out.rfind("Usage: quillform-trace", 0), 0U);
  // Entries with a value, such as --highpass=RADIUS, also fix how the help text presents that
  // value.
  for (const char* option :
       {"--output", "--directory", "--format", "--threshold", "--invert", "--turdsize", "--alphamax",
        "--opttolerance", "--turnpolicy", "--longcurve", "--jobs", "--quiet", "--keep-going", "--no-clobber",
        "--version", "--threshold=auto", "--highpass=RADIUS", "--upscale=N", "--scan"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const ProgramRun version = RunTrace({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quillform-trace (Quillform) 1.0\n");
}

// The format comes from -f, else the -o name's suffix, else SVG; each file is
// what its format's own tools read.
TEST(CliOptions, FormatFollowsTheFlagThenTheSuffix) {
  ScratchDir dir;
  const std::string in = (dir / "in.pgm").string();
  WriteFile(in, SquareAndSpeck());
  struct FormatCase {
    std::vector<std::string> args;
    const char* file;
    const char* starts;
  };
  // The rows go from suffix to flag: b.EPS shows that case does not matter, d.out that an unknown
  // suffix gives SVG, and e.svg that -f wins over the suffix. With -d the name is made from the
  // picture, so in.pgm becomes sub/in.pdf.
  const FormatCase cases[] = {
      {{"-o", (dir / "a.pdf").string()}, "a.pdf", "%PDF-"},
      {{"-o", (dir / "b.EPS").string()}, "b.EPS", "%!PS-Adobe-3.0 EPSF-3.0"},
      {{"-o", (dir / "c.svg").string()}, "c.svg", "<?xml"},
      {{"-o", (dir / "d.out").string()}, "d.out", "<?xml"},
      {{"-f", "eps", "-o", (dir / "e.svg").string()}, "e.svg", "%!PS-Adobe-3.0 EPSF-3.0"},
      {{"--format=pdf", "-d", dir.Dir("sub")}, "sub/in.pdf", "%PDF-"},
      {{"-f", "svg", "-d", dir.Dir("sub")}, "sub/in.svg", "<?xml"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = c.args;
    args.push_back(in);
    const ProgramRun run = RunTrace(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dir / c.file).rfind(c.starts, 0), 0U);
  }
  if (ToolInstalled("pdfinfo")) {
    // The shell returns the status of grep, the last command of the pipe, so 0 means the line was
    // found. A picture of 40 x 40 pixels must give a page of 40 x 40 points.
    const std::string info = "pdfinfo '" + (dir / "a.pdf").string() + "' | grep -q 'Page size: *40 x 40 pts'";
    EXPECT_EQ(std::system(info.c_str()), 0);
  }
  // Beside the picture by default, named after it.
  const ProgramRun beside = RunTrace({in});
  ASSERT_EQ(beside.status, 0) << beside.err;
  // The rows above write to other names or into sub, so only the run without options can have made
  // this file.
  EXPECT_TRUE(fs::exists(dir / "in.svg"));
}

TEST(CliOptions, NeedsNoDisplay) {
  ScratchDir dir;
  WriteFile(dir / "in.pgm", SquareAndSpeck());
  Child::Setup setup;
  setup.noDisplay = true;
  const ProgramRun run = RunTrace({(dir / "in.pgm").string()}, setup);
  EXPECT_EQ(run.status, 0) << run.err;
  // A warning about the missing display would fail the test even if the trace itself succeeded.
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fs::exists(dir / "in.svg"));
}

TEST(CliOptions, StandardInputAndOutput) {
  ScratchDir dir;
  const std::string picture = SquareAndSpeck();
  WriteFile(dir / "in.pgm", picture);
  const ProgramRun file = RunTrace({(dir / "in.pgm").string(), "-o", (dir / "file.svg").string()});
  ASSERT_EQ(file.status, 0);

  Child::Setup setup;
  setup.input = picture;
  const ProgramRun piped = RunTrace({"-"}, setup);  // standard input goes to standard output
  ASSERT_EQ(piped.status, 0) << piped.err;
  // Both sides pass through Blanked() first, so this is not a comparison of the raw bytes.
  EXPECT_EQ(Blanked(piped.out), Blanked(ReadFile(dir / "file.svg")));

  // The same input is fed again. The suffix of the -o name must choose the format even when the
  // picture has no file name.
  const ProgramRun toFile = RunTrace({"-", "-o", (dir / "fromstdin.pdf").string()}, setup);
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(ReadFile(dir / "fromstdin.pdf").rfind("%PDF-", 0), 0U);

  // An output named '-' has no suffix to go by, so -f supplies the format.
  const ProgramRun eps = RunTrace({(dir / "in.pgm").string(), "-f", "eps", "-o", "-"});
  ASSERT_EQ(eps.status, 0) << eps.err;
  EXPECT_EQ(eps.out.rfind("%!PS-Adobe-3.0 EPSF-3.0", 0), 0U);

  Child::Setup garbage;
  garbage.input = "this is no picture";
  const ProgramRun bad = RunTrace({"-"}, garbage);
  // Status 1 stands for a picture that could not be traced, unlike the 2 for bad usage.
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");  // a failed trace sends nothing
  EXPECT_NE(bad.err.find("quillform-trace: standard input: the file is not a picture of a known format"),
            std::string::npos)
      << bad.err;
}

}  // namespace
}  // namespace quillform::test

namespace quillform::test {
namespace {

// The man page and the bash completion know every option --help shows.
TEST(CliOptions, ManPageAndCompletionKnowEveryOption) {
  const std::string help = RunTrace({"--help"}).out;
  const std::string man = ReadFile(fs::path(QUILLFORM_SOURCE_DIR) / "data/quillform-trace.1");
  const std::string completion = ReadFile(fs::path(QUILLFORM_SOURCE_DIR) / "data/quillform-trace.bash");
  ASSERT_FALSE(man.empty());
  ASSERT_FALSE(completion.empty());
  int options = 0;
  // The search resumes just behind the two dashes, so each option mentioned in the help text is
  // visited, repeated ones included.
  for (std::size_t pos = help.find("--"); pos != std::string::npos; pos = help.find("--", pos + 2)) {
    // The name stops at the first character that is neither a small letter nor a hyphen, so
    // --highpass=RADIUS gives highpass. If the help text ended with a name, end would be npos and
    // substr would take the rest.
    const std::size_t end = help.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", pos + 2);
    const std::string name = help.substr(pos + 2, end - pos - 2);
    std::string roff;  // the man page escapes each '-'
    // For example, no-clobber becomes no\-clobber, and the man page is searched for
    // \-\-no\-clobber.
    for (const char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(man.find("\\-\\-" + roff), std::string::npos) << name << " is not in the man page";
    EXPECT_NE(completion.find("--" + name), std::string::npos) << name << " is not completed";
    ++options;
  }
  // Without a lower limit the loop would pass on an empty help text, having checked nothing.
  // Mentions are counted, so --threshold and --threshold=auto add two.
  EXPECT_GE(options, 16);
}

TEST(CliOptions, CompletionOffersTheValuesOfAnOption) {
  if (!ToolInstalled("bash")) GTEST_SKIP() << "bash is not installed";
  // The script does what bash does when Tab is pressed: it fills COMP_WORDS with the words typed
  // and COMP_CWORD with the index of the one being completed, calls the function and prints
  // COMPREPLY. The first call completes m after -z, the second --f as an option name.
  const std::string script = "source '" + std::string(QUILLFORM_SOURCE_DIR) +
                             "/data/quillform-trace.bash'; COMP_WORDS=(quillform-trace -z m); COMP_CWORD=2; "
                             "_quillform_trace; echo \"${COMPREPLY[*]}\"; COMP_WORDS=(quillform-trace --f); "
                             "COMP_CWORD=1; _quillform_trace; echo \"${COMPREPLY[*]}\"";
  // The process number keeps test programs that run at the same time from sharing a script.
  const fs::path file =
      fs::temp_directory_path() / Numbered("qf-completion-", static_cast<int>(::getpid()), ".sh");
  WriteFile(file, script);
  // popen() starts sh, which need not know arrays, so bash is called by name.
  std::FILE* out = ::popen(("bash '" + file.string() + "'").c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
  ::pclose(out);
  fs::remove(file);
  // Each call prints its offers on one line separated by spaces, so their order counts too.
  EXPECT_EQ(text, "minority majority\n--format\n");
}

}  // namespace
}  // namespace quillform::test

namespace quillform::test {
namespace {

// Everything the program writes to a terminal (standard output and error on
// one pseudo-terminal), and its exit status.
std::pair<std::string, int> RunOnTerminal(const std::vector<std::string>& args) {
  // argv only points into these strings, so the vector must not change once the pointers are
  // taken. execv() wants writable char pointers and a null pointer at the end.
  std::vector<std::string> argv_s{ProgramPath()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  int master = -1;
  // The child gets the terminal as its standard input, output and error, and the parent reads what
  // is written there from master.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  // If the program cannot be started, _exit() ends the child at once, without running the exit
  // handlers or flushing the buffers it copied from the test program.
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::string text;
  char buffer[4096];
  // Everything is read before waiting for the child. A terminal holds only a limited amount, so a
  // child with much to say would block while the parent waited for it to end.
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has closed the terminal
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and is reported as -1, which matches none of the
  // statuses expected here.
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(CliOptions, ProgressLineOnlyOnATerminal) {
  ScratchDir dir;
  // One job at a time keeps the pictures from being traced side by side.
  std::vector<std::string> args{"-j", "1", "-d", dir.Dir("out")};
  for (int i = 0; i < 6; ++i) {
    args.push_back((dir / Numbered("p", i, ".pgm")).string());
    // The fourth of the six pictures is broken, so the run meets an error with pictures still to
    // come.
    WriteFile(args.back(), i == 3 ? std::string("broken") : SquareAndSpeck());
  }
  const auto [shown, status] = RunOnTerminal(args);
  EXPECT_EQ(status, 1);
  EXPECT_NE(shown.find("quillform-trace: 0/6 done"), std::string::npos) << shown;
  // A failed picture counts as done, so the total reaches 6/6 with 1 failed.
  EXPECT_NE(shown.find("quillform-trace: 6/6 done, 1 failed, "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" left"), std::string::npos);
  // The error has a line of its own, and the progress line is gone at the end.
  EXPECT_NE(shown.find("\r\033[Kquillform-trace: " + (dir / "p3.pgm").string() + ": "), std::string::npos);
  // These four bytes return to the start of the line and erase it to its end, so nothing of the
  // progress line stays on the screen.
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << shown;

  args.insert(args.begin(), "-q");
  const auto [quiet, quietStatus] = RunOnTerminal(args);
  EXPECT_EQ(quietStatus, 1);
  EXPECT_EQ(quiet.find(" done"), std::string::npos) << quiet;
  EXPECT_NE(quiet.find("p3.pgm: "), std::string::npos);  // errors still show
}

// What the program writes with only one of standard output and error on a
// pseudo-terminal (terminal) and the other into a file (file).
struct SplitRun {
  std::string terminal;
  std::string file;
};
// terminal_fd must be STDOUT_FILENO or STDERR_FILENO, and the other of the two goes to the file.
// Standard input stays that of the test program.
SplitRun RunWithTerminalOn(int terminal_fd, const std::vector<std::string>& args, const fs::path& file) {
  std::vector<std::string> argv_s{ProgramPath()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
  // The descriptor closes itself on exec, but the copy made by dup2() does not inherit that flag,
  // so the program keeps just the redirected stream.
  const int other = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::dup2(slave, terminal_fd);
    ::dup2(other, terminal_fd == STDERR_FILENO ? STDOUT_FILENO : STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(slave);
  ::close(other);
  SplitRun run;
  char buffer[4096];
  // The read fails only once nobody holds the slave side open. The parent therefore had to close
  // its own copy first, or this loop would never end.
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has closed the terminal
    run.terminal.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(master);
  ::waitpid(pid, nullptr, 0);
  // The child has been waited for, so the file is complete by now.
  run.file = ReadFile(file);
  return run;
}

// The progress line belongs to standard error: it shows when that is a
// terminal, whatever standard output is, and never otherwise.
TEST(CliOptions, ProgressLineFollowsStandardErrorNotStandardOutput) {
  ScratchDir dir;
  // The traces go into a directory and all the pictures are good, so progress is the only thing
  // the program could have to say.
  std::vector<std::string> args{"-j", "1", "-d", dir.Dir("out")};
  for (int i = 0; i < 3; ++i) {
    args.push_back((dir / Numbered("p", i, ".pgm")).string());
    WriteFile(args.back(), SquareAndSpeck());
  }
  const SplitRun on_error = RunWithTerminalOn(STDERR_FILENO, args, dir / "stdout");
  EXPECT_NE(on_error.terminal.find("quillform-trace: 3/3 done"), std::string::npos) << on_error.terminal;
  EXPECT_EQ(on_error.file, "");

  const SplitRun on_output = RunWithTerminalOn(STDOUT_FILENO, args, dir / "stderr");
  // With standard error in a file, neither stream may carry anything: the progress line must not
  // move to the terminal on standard output, nor end up in the file.
  EXPECT_EQ(on_output.terminal, "");
  EXPECT_EQ(on_output.file, "") << on_output.file;
}

}  // namespace
}  // namespace quillform::test
