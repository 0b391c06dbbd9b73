// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of quillform-trace: what to trace, where to write it and
// how, parsed in the usual GNU form.
#pragma once

#include <potracelib.h>

#include <optional>
#include <string>
#include <vector>

#include "bitmap/Threshold.h"
#include "picture/Colours.h"
#include "picture/PictureToBitmap.h"
#include "trace/Potrace.h"
#include "trace/VectorExport.h"

namespace quillform::cli {

inline constexpr const char* kProgramName = "quillform-trace";
// "-" as a picture or as -o: standard input or output.
inline constexpr const char* kStandardStream = "-";
inline constexpr int kMaxJobs = 1024;

struct Options {
  std::vector<std::string> pictures;
  std::string output;     // -o: one picture's output file, "-" for standard output
  std::string directory;  // -d: the folder for every output
  std::optional<VectorFormat> format;
  double threshold = kDefaultThreshold;
  bool invert = false;
  // -k auto: the level from each picture's histogram. Any -k wins over
  // --scan's threshold.
  bool automaticThreshold = false;
  bool thresholdGiven = false;
  // Scan clean-up; unset ones take --scan's value when --scan is given, else off.
  std::optional<int> highpass;
  std::optional<int> upscale;
  bool scan = false;
  // -c: trace in this many colours (kAutomaticColours for auto); unset is
  // black and white.
  std::optional<int> colours;
  // potrace's parameters; unset ones keep potrace's defaults.
  std::optional<int> turdsize;
  std::optional<int> turnpolicy;
  std::optional<double> alphamax;
  std::optional<double> opttolerance;
  bool longcurve = false;
  int jobs = 0;  // 0: as many as the process may use cores
  bool quiet = false;
  bool noClobber = false;
};

enum class ParseStatus {
  kRun,   // options holds what to do
  kHelp,  // --help: print Usage() on standard output, exit 0
  kVersion,
  kUsage,  // bad usage: message says why; exit 2
};

struct ParseResult {
  ParseStatus status = ParseStatus::kRun;
  std::string message;
};

// Parses argv (argv[0] is the program). Leaves options partly filled on a
// usage error.
[[nodiscard]] ParseResult ParseCommandLine(int argc, char** argv, Options& options);

// The whole --help text, and the one line shown after a usage error.
[[nodiscard]] std::string HelpText();
[[nodiscard]] std::string UsageLine();

// The format for an output name: the suffix .pdf, .svg or .eps (any case),
// else SVG.
[[nodiscard]] VectorFormat FormatForName(const std::string& name);

inline constexpr int kMaxHighpassRadius = 1000;

// How each picture becomes its bitmap: -k, --highpass, --upscale and --scan
// put together.
[[nodiscard]] BitmapSettings BitmapSettingsOf(const Options& options);

// potrace's defaults with the options' changes applied; null when potrace has
// no memory.
[[nodiscard]] PotraceParamPtr NewTraceParams(const Options& options);

}  // namespace quillform::cli
