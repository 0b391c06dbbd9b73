// SPDX-License-Identifier: GPL-3.0-or-later
// The command line parsed in the test process: every usage error's whole
// message, and what a good command line leaves in Options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/Options.h"

namespace quillform::cli {
namespace {

// Runs ParseCommandLine inside the test process and compares both things it yields: the result
// with its status and message, and the Options it fills in. Parse turns a list of strings into the
// argc and argv a main function would get and hands both back as one value. The tests feed it
// wrong command lines, then ones that end parsing early, then good ones, and the last test passes
// the filled Options on to BitmapSettingsOf to compare what is derived from them. Each call starts
// from fresh Options, so no case sees what an earlier one set.
struct Parsed {
  ParseResult result;
  Options options;
};

Parsed Parse(std::vector<std::string> args) {
  // Has to come before the pointers are taken: the insertion moves the strings, and pointers from
  // before it would dangle.
  args.insert(args.begin(), kProgramName);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // argv ends in a null pointer that argc leaves out, as main is promised: for {"--help"} argc is
  // 2 and argv has 3 entries.
  argv.push_back(nullptr);
  Parsed parsed;
  // The argument strings live only until this function returns, so a pointer into argv must not be
  // used by the tests afterwards.
  parsed.result = ParseCommandLine(static_cast<int>(args.size()), argv.data(), parsed.options);
  return parsed;
}

TEST(ParseCommandLine, EveryUsageErrorSaysWhyInFull) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no picture given"},
      {{"-o", "", "a.png"}, "the output file name is empty"},
      {{"-d", "", "a.png"}, "the output folder name is empty"},
      {{"-f", "png", "a.png"}, "invalid format 'png': use pdf, svg or eps"},
      {{"-k", "1.5", "a.png"}, "invalid threshold '1.5': a number from 0 to 1 is needed"},
      {{"-k", "auto2", "a.png"}, "invalid threshold 'auto2': a number from 0 to 1, or auto, is needed"},
      {{"--highpass=-1", "a.png"},
       "invalid highpass radius '-1': a whole number of pixels from 0 (off) to 1000 is needed"},
      {{"--highpass=x", "a.png"},
       "invalid highpass radius 'x': a whole number of pixels from 0 (off) to 1000 is needed"},
      {{"--highpass=1001", "a.png"},
       "invalid highpass radius '1001': a whole number of pixels from 0 (off) to 1000 is needed"},
      {{"--upscale=5", "a.png"}, "invalid upscale '5': a whole number from 1 (off) to 4 is needed"},
      {{"--upscale=0", "a.png"}, "invalid upscale '0': a whole number from 1 (off) to 4 is needed"},
      {{"--upscale=2.5", "a.png"}, "invalid upscale '2.5': a whole number from 1 (off) to 4 is needed"},
      {{"--scan=1", "a.png"}, "unknown option '--scan=1'"},
      {{"-t", "2.5", "a.png"}, "invalid turdsize '2.5': a whole number of 0 or more is needed"},
      {{"-t", "-1", "a.png"}, "invalid turdsize '-1': a whole number of 0 or more is needed"},
      {{"-a", "-1", "a.png"}, "invalid alphamax '-1': a number of 0 or more is needed"},
      {{"-a", "inf", "a.png"}, "invalid alphamax 'inf': a number of 0 or more is needed"},
      {{"-O", "x", "a.png"}, "invalid opttolerance 'x': a number of 0 or more is needed"},
      {{"-z", "sideways", "a.png"},
       "invalid turnpolicy 'sideways': use black, white, left, right, minority, majority or random"},
      {{"-j", "0", "a.png"}, "invalid number of jobs '0': a whole number from 1 to 1024 is needed"},
      {{"-j", "1025", "a.png"}, "invalid number of jobs '1025': a whole number from 1 to 1024 is needed"},
      {{"--frobnicate", "a.png"}, "unknown option '--frobnicate'"},
      {{"-x", "a.png"}, "unknown option -x"},
      {{"a.png", "-o"}, "option -o needs a value"},
      {{"a.png", "--output"}, "option -o needs a value"},  // named by its short form
      {{"-o", "a.svg", "-d", "out", "a.png"}, "-o and -d cannot be used together"},
      {{"-o", "a.svg", "a.png", "b.png"},
       "-o names one output file, but 2 pictures were given: use -d for many"},
      {{"a.png", ""}, "a picture name is empty"},
      {{"-", "a.png"}, "standard input ('-') can only be traced as the only picture"},
      {{"-d", "out", "-"}, "standard input has no name to write into the folder: use -o"},
  };
  for (const auto& c : cases) {
    // The quotes keep an empty argument visible in a failure: {"-o", "", "a.png"} shows as '-o' ''
    // 'a.png'.
    std::string shown;
    for (const std::string& a : c.args) shown += "'" + a + "' ";
    SCOPED_TRACE(shown);
    const Parsed parsed = Parse(c.args);
    EXPECT_EQ(parsed.result.status, ParseStatus::kUsage);
    EXPECT_EQ(parsed.result.message, c.message);
  }
}

TEST(ParseCommandLine, HelpAndVersionEndTheParsing) {
  EXPECT_EQ(Parse({"--help"}).result.status, ParseStatus::kHelp);
  // A threshold of 9 is outside 0 to 1 and no picture is named, yet the status is kVersion: what
  // follows --version does not turn it into a usage error.
  EXPECT_EQ(Parse({"--version", "-k", "9"}).result.status, ParseStatus::kVersion);
}

TEST(ParseCommandLine, EveryOptionLandsInOptions) {
  const Parsed parsed =
      Parse({"-f",  "eps",          "-k",           "0.25", "-i",       "-t",    "7",    "-a",
             "0.5", "-O",           "0.3",          "-z",   "majority", "-n",    "-j",   "3",
             "-q",  "--keep-going", "--no-clobber", "-d",   "out",      "a.png", "b.png"});
  // Stops here on a failed parse and prints its message, since the checks below would only compare
  // half-filled Options.
  ASSERT_EQ(parsed.result.status, ParseStatus::kRun) << parsed.result.message;
  const Options& o = parsed.options;
  EXPECT_EQ(o.pictures, (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_EQ(o.directory, "out");
  // Stays empty because -d is given, and -o cannot be combined with it.
  EXPECT_EQ(o.output, "");
  EXPECT_EQ(o.format, VectorFormat::Eps);
  EXPECT_EQ(o.threshold, 0.25);
  EXPECT_TRUE(o.invert);
  EXPECT_EQ(o.turdsize, 7);
  EXPECT_EQ(o.alphamax, 0.5);
  // Exact comparison works although 0.3 has no exact binary form: text and literal both become the
  // nearest double.
  EXPECT_EQ(o.opttolerance, 0.3);
  EXPECT_EQ(o.turnpolicy, POTRACE_TURNPOLICY_MAJORITY);
  EXPECT_TRUE(o.longcurve);
  EXPECT_EQ(o.jobs, 3);
  EXPECT_TRUE(o.quiet);
  EXPECT_TRUE(o.noClobber);

  // The long spellings with '=', and '-' for both output and picture, which is allowed because it
  // is the only picture.
  const Parsed plain = Parse({"--output=-", "--format=pdf", "-"});
  ASSERT_EQ(plain.result.status, ParseStatus::kRun) << plain.result.message;
  EXPECT_EQ(plain.options.output, "-");
  EXPECT_EQ(plain.options.format, VectorFormat::Pdf);
  // Options not given stay unset rather than holding a default, so they can be told apart from an
  // explicit value such as -t 0.
  EXPECT_FALSE(plain.options.turdsize.has_value());
  EXPECT_FALSE(plain.options.turnpolicy.has_value());
}

// --scan fills in what the other clean-up options leave unset, whichever
// comes first; -k of either kind wins over its threshold.
TEST(ParseCommandLine, CleanUpOptionsMakeTheBitmapSettings) {
  const struct {
    std::vector<std::string> args;
    bool automatic;
    double threshold;
    int highpass;
    int upscale;
  } cases[] = {
      {{}, false, 0.5, 0, 1},
      {{"-k", "auto"}, true, 0.5, 0, 1},
      {{"--threshold=auto"}, true, 0.5, 0, 1},
      {{"-k", "auto", "-k", "0.3"}, false, 0.3, 0, 1},
      {{"-k", "0.3", "-k", "auto"}, true, 0.3, 0, 1},
      {{"--highpass=7", "--upscale=3"}, false, 0.5, 7, 3},
      {{"--highpass", "0", "--upscale", "1"}, false, 0.5, 0, 1},
      {{"--scan"}, false, 0.45, 4, 2},
      {{"--scan", "-k", "auto"}, true, 0.5, 4, 2},
      {{"-k", "0.6", "--scan"}, false, 0.6, 4, 2},
      {{"--upscale=1", "--scan", "--highpass=0"}, false, 0.45, 0, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    // Added after the trace text is built, so that shows only the options under test. Without a
    // picture each row would end as a usage error.
    args.emplace_back("a.png");
    const Parsed parsed = Parse(args);
    ASSERT_EQ(parsed.result.status, ParseStatus::kRun) << parsed.result.message;
    // In the last row --scan supplies the threshold 0.45, while the explicit upscale 1 and
    // highpass 0 hold on either side of it, even though they equal the values of a plain run.
    const BitmapSettings settings = BitmapSettingsOf(parsed.options);
    EXPECT_EQ(settings.automatic, c.automatic);
    // With an automatic threshold the number in the row is not compared, so the 0.3 beside "-k 0.3
    // -k auto" asserts nothing.
    if (!c.automatic) {
      EXPECT_EQ(settings.threshold, c.threshold);
    }
    EXPECT_EQ(settings.highpassRadius, c.highpass);
    EXPECT_EQ(settings.upscale, c.upscale);
  }
}

}  // namespace
}  // namespace quillform::cli
