// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to quillform-trace's command-line parser as its
// arguments: the input split at NUL bytes, after the program's name. Besides
// what the sanitizers catch, it checks that a run is only asked for with
// options the tool can use, that a usage error always says why, and that a
// second parse of the same arguments gives the same answer (nothing of the
// last parse, getopt's state included, carries over).
#include "cli/Options.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

using quillform::cli::Options;
using quillform::cli::ParseResult;
using quillform::cli::ParseStatus;

struct Parsed {
  ParseResult result;
  Options options;
};

Parsed Parse(const std::vector<std::string>& args) {
  // getopt reorders argv, so each parse gets its own copy of the strings.
  std::vector<std::string> strings = args;
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  Parsed parsed;
  parsed.result =
      quillform::cli::ParseCommandLine(static_cast<int>(strings.size()), argv.data(), parsed.options);
  return parsed;
}

// A usage error may leave a refused value behind (-k nan), so NaN equals NaN here.
bool Same(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

bool Same(const Options& a, const Options& b) {
  return a.pictures == b.pictures && a.output == b.output && a.directory == b.directory &&
         a.format == b.format && Same(a.threshold, b.threshold) && a.invert == b.invert &&
         a.turdsize == b.turdsize && a.turnpolicy == b.turnpolicy && a.alphamax == b.alphamax &&
         a.opttolerance == b.opttolerance && a.longcurve == b.longcurve && a.jobs == b.jobs &&
         a.quiet == b.quiet && a.noClobber == b.noClobber;
}

bool FiniteNotNegative(const std::optional<double>& v) {
  return !v || (std::isfinite(*v) && *v >= 0);
}

void CheckRunnable(const Options& o) {
  Check(!o.pictures.empty());
  for (const std::string& picture : o.pictures) {
    Check(!picture.empty());
    if (picture == quillform::cli::kStandardStream) Check(o.pictures.size() == 1 && o.directory.empty());
  }
  Check(o.output.empty() || o.directory.empty());
  Check(o.output.empty() || o.pictures.size() == 1);
  Check(std::isfinite(o.threshold) && o.threshold >= 0 && o.threshold <= 1);
  Check(o.jobs >= 0 && o.jobs <= quillform::cli::kMaxJobs);
  Check(!o.turdsize || *o.turdsize >= 0);
  Check(!o.turnpolicy ||
        (*o.turnpolicy >= POTRACE_TURNPOLICY_BLACK && *o.turnpolicy <= POTRACE_TURNPOLICY_RANDOM));
  Check(FiniteNotNegative(o.alphamax) && FiniteNotNegative(o.opttolerance));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args{quillform::cli::kProgramName};
  if (size > 0) {
    args.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] == '\0') {
        args.emplace_back();
      } else {
        args.back().push_back(static_cast<char>(data[i]));
      }
    }
  }
  const Parsed first = Parse(args);
  const Parsed second = Parse(args);
  Check(first.result.status == second.result.status && first.result.message == second.result.message);
  Check(Same(first.options, second.options));
  switch (first.result.status) {
    case ParseStatus::kRun:
      CheckRunnable(first.options);
      Check(first.result.message.empty());
      break;
    case ParseStatus::kUsage: Check(!first.result.message.empty()); break;
    case ParseStatus::kHelp:
    case ParseStatus::kVersion: break;
    default: Check(false);
  }
  return 0;
}
