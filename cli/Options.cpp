// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Options.h"

#include <QCoreApplication>

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

#include "util/Translations.h"

namespace quillform::cli {

namespace {

// Codes of the options that have no letter. They start at 256, above every code a single byte can
// have, so they cannot clash with the letters in TakeOption's switch, and OptionName can tell by
// the same limit whether a code may be shown as a dash and a letter. A new one needs its own
// value, an entry in kLongOptions and a case in TakeOption.
constexpr int kKeepGoing = 256;
constexpr int kNoClobber = 257;
constexpr int kHelp = 258;
constexpr int kVersion = 259;
constexpr int kHighpass = 260;
constexpr int kUpscale = 261;
constexpr int kScan = 262;

// The null flag pointer makes getopt_long return the last column, so a long option with a letter
// ends in the same case as its short form. Whether an option takes a value is stated here and
// again by the colons in kShortOptions, and the two must agree. The row of zeros ends the table:
// getopt_long has no other way to know its length.
constexpr option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"directory", required_argument, nullptr, 'd'},
    {"format", required_argument, nullptr, 'f'},
    {"threshold", required_argument, nullptr, 'k'},
    {"invert", no_argument, nullptr, 'i'},
    {"turdsize", required_argument, nullptr, 't'},
    {"alphamax", required_argument, nullptr, 'a'},
    {"opttolerance", required_argument, nullptr, 'O'},
    {"turnpolicy", required_argument, nullptr, 'z'},
    {"longcurve", no_argument, nullptr, 'n'},
    {"jobs", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},
    {"keep-going", no_argument, nullptr, kKeepGoing},
    {"no-clobber", no_argument, nullptr, kNoClobber},
    {"highpass", required_argument, nullptr, kHighpass},
    {"upscale", required_argument, nullptr, kUpscale},
    {"scan", no_argument, nullptr, kScan},
    {"colors", required_argument, nullptr, 'c'},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};
// Leading ':' tells a missing argument apart from an unknown option.
constexpr const char* kShortOptions = ":o:d:f:k:it:a:O:z:nj:qc:";

struct TurnPolicyName {
  const char* name;
  int policy;
};
// Compared letter for letter by TurnPolicyNamed. The names are written out again in the help text
// and in the error for -z, so a change here has to be made there too.
constexpr TurnPolicyName kTurnPolicies[] = {
    {"black", POTRACE_TURNPOLICY_BLACK},       {"white", POTRACE_TURNPOLICY_WHITE},
    {"left", POTRACE_TURNPOLICY_LEFT},         {"right", POTRACE_TURNPOLICY_RIGHT},
    {"minority", POTRACE_TURNPOLICY_MINORITY}, {"majority", POTRACE_TURNPOLICY_MAJORITY},
    {"random", POTRACE_TURNPOLICY_RANDOM},
};

// True only when the whole text is one finite number: "0.5x" fails because strtod stops at the x,
// "inf" and "nan" fail the last test, and "1e999" fails through errno. The value is written even
// when the result is false, so a caller must look at the result first. The decimal sign is that of
// the C locale in force.
bool ParseDouble(const char* text, double& value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  // strtod reports a range error through errno but does not clear it on success, so an older error
  // would otherwise make a good number fail.
  errno = 0;
  value = std::strtod(text, &end);
  return errno == 0 && *end == '\0' && std::isfinite(value);
}

// Takes decimal whole numbers only and, unlike ParseDouble, leaves the value alone on failure.
bool ParseInt(const char* text, int& value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // A long may be wider than an int, so the range is checked before the cast: where long has 64
  // bits, 3000000000 passes strtol without an error and is refused here instead of being cut down
  // to another number.
  if (errno != 0 || *end != '\0' || v < std::numeric_limits<int>::min() ||
      v > std::numeric_limits<int>::max()) {
    return false;
  }
  value = static_cast<int>(v);
  return true;
}

// Nothing is printed here: the message travels back as the result of ParseCommandLine. In the
// functions that return an optional, this result converts by itself and so ends the parsing.
ParseResult Usage(std::string message) {
  return {ParseStatus::kUsage, std::move(message)};
}

// A text of the tool in the user's language (UTF-8).
std::string Tr(const char* text) {
  // Looks the English text up in the "quillform-trace" context and gives the English back when
  // there is no translation. Callers wrap the literal in QT_TRANSLATE_NOOP with the same context,
  // since Qt's extraction tool finds only marked literals.
  return QCoreApplication::translate("quillform-trace", text).toStdString();
}

std::string Quoted(const char* text) {
  return std::string("'") + (text != nullptr ? text : "") + "'";
}

// The option as the user wrote it, for messages.
std::string OptionName(int c, char** argv) {
  if (c > 0 && c < 256) return std::string("-") + static_cast<char>(c);
  // The codes from 256 up have no letter, so the word is taken from the command line: getopt_long
  // has already stepped past it, which leaves it at optind - 1. With --highpass as the last word
  // and no value, that is "--highpass".
  return optind > 0 ? std::string(argv[optind - 1]) : std::string("option");
}

// The suffix must be given in lower case, as only the name's letters are lowered, and only A to Z.
// The name must be longer than the suffix: "A.PDF" matches ".pdf", while ".pdf" alone does not.
// That test also keeps the subtraction below from wrapping round.
bool IsSuffix(std::string_view name, std::string_view suffix) {
  if (name.size() <= suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char c = tail[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != suffix[i]) return false;
  }
  return true;
}

}  // namespace

// Never fails: a name with another ending, or none, means SVG. PlanJobs asks only when -o names a
// file and -f was not given.
VectorFormat FormatForName(const std::string& name) {
  if (IsSuffix(name, ".pdf")) return VectorFormat::Pdf;
  if (IsSuffix(name, ".eps")) return VectorFormat::Eps;
  return VectorFormat::Svg;
}

std::string UsageLine() {
  return FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace",
                                     "Usage: %1 [OPTION]... PICTURE...\n"
                                     "Try '%1 --help' for more information.\n")),
                {kProgramName});
}

// The defaults and limits are written into the text by hand, so they must be changed here along
// with the constants they describe. The whole text is one translation key: after an edit, a
// translation of the old wording no longer matches and the English is shown.
std::string HelpText() {
  return FillIn(Tr(QT_TRANSLATE_NOOP(
                    "quillform-trace",
                    "Usage: %1 [OPTION]... PICTURE...\n"
                    "Trace each PICTURE into filled vector outlines and write one PDF, SVG or EPS\n"
                    "file per picture, beside it unless told otherwise. PICTURE '-' is standard input.\n"
                    "\n"
                    "Output:\n"
                    "  -o, --output=FILE        write to FILE (one picture only; '-' is standard output)\n"
                    "  -d, --directory=DIR      write every file into DIR, named after its picture\n"
                    "  -f, --format=FORMAT      pdf, svg or eps (default: from the -o name, else svg)\n"
                    "      --no-clobber         leave existing output files alone\n"
                    "\n"
                    "Bitmap:\n"
                    "  -k, --threshold=T        grey level from 0 to 1 below which a pixel is black\n"
                    "                           (default 0.5)\n"
                    "  -k auto, --threshold=auto  choose the level from each picture's greys and\n"
                    "                           say which it chose (repeat it with -k LEVEL)\n"
                    "  -i, --invert             trace the white parts instead of the black\n"
                    "\n"
                    "Clean-up for scans (off by default; they hollow large solid shapes):\n"
                    "      --highpass=RADIUS    even out uneven lighting: subtract a blur of RADIUS\n"
                    "                           pixels, keeping what is smaller (0: off, the default)\n"
                    "      --upscale=N          trace the picture N times larger (1 to 4), smoothly\n"
                    "                           interpolated, to keep thin strokes and small dots;\n"
                    "                           the output keeps the picture's size (default 1)\n"
                    "      --scan               for scanned pages: --highpass=4 --upscale=2 -k 0.45\n"
                    "                           (each can still be set on its own)\n"
                    "\n"
                    "Colour:\n"
                    "  -c, --colors=N           trace in N colours (2 to 64), one stacked layer per\n"
                    "                           colour over the picture's background (default: black\n"
                    "                           and white)\n"
                    "  -c auto, --colors=auto   as many colours as the picture needs\n"
                    "\n"
                    "Tracing (potrace's parameters and defaults):\n"
                    "  -t, --turdsize=N         drop specks of up to N pixels (default 2)\n"
                    "  -a, --alphamax=A         corner threshold: 0 for polygons, 4/3 and more for\n"
                    "                           no corners (default 1)\n"
                    "  -O, --opttolerance=E     how far joined curves may stray (default 0.2)\n"
                    "  -z, --turnpolicy=POLICY  black, white, left, right, minority, majority or\n"
                    "                           random (default minority)\n"
                    "  -n, --longcurve          do not join curve segments\n"
                    "\n"
                    "Running:\n"
                    "  -j, --jobs=N             trace N pictures at a time (default: one per core)\n"
                    "  -q, --quiet              no progress line and no notices, only errors\n"
                    "      --keep-going         go on after a picture fails (always the case)\n"
                    "      --help               show this help and exit\n"
                    "      --version            show the version and exit\n"
                    "\n"
                    "Exit status: 0 when every file was written, 1 when some failed, 2 for bad usage.\n")),
                {kProgramName});
}

namespace {

// Exact and in lower case only: -f PDF is refused, although FormatForName accepts a file name
// ending in ".PDF".
std::optional<VectorFormat> FormatNamed(std::string_view name) {
  if (name == "pdf") return VectorFormat::Pdf;
  if (name == "svg") return VectorFormat::Svg;
  if (name == "eps") return VectorFormat::Eps;
  return std::nullopt;
}

std::optional<int> TurnPolicyNamed(const char* name) {
  for (const TurnPolicyName& p : kTurnPolicies) {
    if (std::strcmp(name, p.name) == 0) return p.policy;
  }
  return std::nullopt;
}

// Two overloads under one name, so that TakeNonNegative picks the whole-number or the
// floating-point parser by the type of the field it fills.
bool ParseNumber(const char* text, int& value) {
  return ParseInt(text, value);
}
bool ParseNumber(const char* text, double& value) {
  return ParseDouble(text, value);
}

// One of potrace's parameters that must be 0 or more: a whole number for an
// int, any finite number for a double.
template <typename T>
std::optional<ParseResult> TakeNonNegative(const char* arg, const char* name, std::optional<T>& into) {
  T value{};
  // The value is compared only after it has parsed. With an int field "2.5" is refused, because
  // the parser stops at the point; with a double field it is taken.
  if (!ParseNumber(arg, value) || value < 0) {
    return Usage(FillIn(
        std::is_integral_v<T>
            ? Tr(QT_TRANSLATE_NOOP("quillform-trace", "invalid %1 %2: a whole number of 0 or more is needed"))
            : Tr(QT_TRANSLATE_NOOP("quillform-trace", "invalid %1 %2: a number of 0 or more is needed")),
        {name, Quoted(arg)}));
  }
  // Reached only with a checked value. A field that stays empty tells NewTraceParams to keep the
  // default.
  into = value;
  return std::nullopt;
}

// Takes one option getopt_long returned (c) with its value (arg) into
// options. Returns what ends the parsing (a usage error, --help,
// --version), or nothing to go on.
std::optional<ParseResult> TakeOption(int c, const char* arg, char** argv, Options& options) {
  // A later value replaces an earlier one for the same option, while the switches can only be
  // turned on. The cases that use arg without a null check rely on the option being marked
  // required_argument, since getopt_long then returns ':' instead when the value is missing.
  switch (c) {
    case 'o':
      options.output = arg;
      // An empty string is how CheckCombination and PlanJobs recognise that -o was not given, so
      // an empty name cannot be let through as a value.
      if (options.output.empty())
        return Usage(Tr(QT_TRANSLATE_NOOP("quillform-trace", "the output file name is empty")));
      return std::nullopt;
    case 'd':
      options.directory = arg;
      // Empty means "beside the picture" to PlanJobs, so -d with an empty name would otherwise be
      // ignored without a word.
      if (options.directory.empty())
        return Usage(Tr(QT_TRANSLATE_NOOP("quillform-trace", "the output folder name is empty")));
      return std::nullopt;
    case 'f': {
      const std::optional<VectorFormat> format = FormatNamed(arg);
      if (!format)
        return Usage(
            FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace", "invalid format %1: use pdf, svg or eps")),
                   {Quoted(arg)}));
      options.format = format;
      return std::nullopt;
    }
    case 'k':
      // Set for auto as well: BitmapSettingsOf needs it to put either kind of -k above the preset
      // of --scan, and CheckCombination to refuse -k beside -c.
      options.thresholdGiven = true;
      // Assigned both ways, so the last -k counts: "-k auto -k 0.3" ends with the fixed level 0.3.
      options.automaticThreshold = std::strcmp(arg, "auto") == 0;
      if (options.automaticThreshold) return std::nullopt;
      // This first parse only chooses the message: "abc" is told that a number or auto is needed,
      // while "1.5" passes here and gets the message about the range below.
      if (double number = 0; !ParseDouble(arg, number)) {
        return Usage(
            FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace",
                                        "invalid threshold %1: a number from 0 to 1, or auto, is needed")),
                   {Quoted(arg)}));
      }
      if (!ParseDouble(arg, options.threshold) || options.threshold < 0 || options.threshold > 1) {
        return Usage(FillIn(
            Tr(QT_TRANSLATE_NOOP("quillform-trace", "invalid threshold %1: a number from 0 to 1 is needed")),
            {Quoted(arg)}));
      }
      return std::nullopt;
    case 'i': options.invert = true; return std::nullopt;
    case 't': return TakeNonNegative(arg, "turdsize", options.turdsize);
    case 'a': return TakeNonNegative(arg, "alphamax", options.alphamax);
    case 'O': return TakeNonNegative(arg, "opttolerance", options.opttolerance);
    case 'z': {
      const std::optional<int> policy = TurnPolicyNamed(arg);
      if (!policy) {
        return Usage(FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace",
                                                 "invalid turnpolicy %1: use black, white, left, right, "
                                                 "minority, majority or random")),
                            {Quoted(arg)}));
      }
      options.turnpolicy = policy;
      return std::nullopt;
    }
    case 'n': options.longcurve = true; return std::nullopt;
    case 'j':
      // Zero is refused because WorkerCount reads a count of 0 or less as one worker per usable
      // core, which is what leaving -j out asks for.
      if (!ParseInt(arg, options.jobs) || options.jobs < 1 || options.jobs > kMaxJobs) {
        return Usage(
            FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace",
                                        "invalid number of jobs %1: a whole number from 1 to %2 is needed")),
                   {Quoted(arg), std::to_string(kMaxJobs)}));
      }
      return std::nullopt;
    case 'q': options.quiet = true; return std::nullopt;
    // Accepted without effect, since Batch::Work goes on to the next picture after a failure
    // anyway.
    case kKeepGoing: return std::nullopt;
    case kNoClobber: options.noClobber = true; return std::nullopt;
    case kHighpass: {
      int radius = 0;
      if (!ParseInt(arg, radius) || radius < 0 || radius > kMaxHighpassRadius) {
        return Usage(
            FillIn(Tr(QT_TRANSLATE_NOOP(
                       "quillform-trace",
                       "invalid highpass radius %1: a whole number of pixels from 0 (off) to %2 is needed")),
                   {Quoted(arg), std::to_string(kMaxHighpassRadius)}));
      }
      // A radius of 0 is stored too, and counts as given: "--scan --highpass=0" keeps the rest of
      // the preset but switches this step off.
      options.highpass = radius;
      return std::nullopt;
    }
    case kUpscale: {
      int factor = 0;
      if (!ParseInt(arg, factor) || factor < 1 || factor > kMaxUpscale) {
        return Usage(
            FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace",
                                        "invalid upscale %1: a whole number from 1 (off) to %2 is needed")),
                   {Quoted(arg), std::to_string(kMaxUpscale)}));
      }
      options.upscale = factor;
      return std::nullopt;
    }
    // Only noted here and applied in BitmapSettingsOf, so --scan gives the same result before or
    // after the options that adjust it.
    case kScan: options.scan = true; return std::nullopt;
    case 'c': {
      if (std::strcmp(arg, "auto") == 0) {
        // Shares the field with the real counts, so this constant has to differ from every count
        // the range check below lets through.
        options.colours = kAutomaticColours;
        return std::nullopt;
      }
      int colours = 0;
      if (!ParseInt(arg, colours) || colours < kMinColours || colours > kMaxColours) {
        return Usage(
            FillIn(Tr(QT_TRANSLATE_NOOP(
                       "quillform-trace",
                       "invalid number of colours %1: a whole number from %2 to %3, or auto, is needed")),
                   {Quoted(arg), std::to_string(kMinColours), std::to_string(kMaxColours)}));
      }
      options.colours = colours;
      return std::nullopt;
    }
    // Ends the parsing on the spot: later options are not looked at, and CheckCombination is not
    // reached, so --help works without a picture. A bad option before it is still reported first.
    case kHelp: return ParseResult{ParseStatus::kHelp, {}};
    case kVersion: return ParseResult{ParseStatus::kVersion, {}};
    case ':':
      return Usage(FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace", "option %1 needs a value")),
                          {OptionName(optopt, argv)}));
    default:  // '?'
      // For an unknown letter getopt_long leaves that letter in optopt. The word in argv would not
      // do, as in a group such as "-xq" optind has not moved past it yet. An unknown long option
      // leaves optopt at 0, and its word is then found at optind - 1.
      if (optopt > 0 && optopt < 256) {
        return Usage(FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace", "unknown option %1")),
                            {OptionName(optopt, argv)}));
      }
      return Usage(FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace", "unknown option %1")),
                          {Quoted(optind > 0 ? argv[optind - 1] : "")}));
  }
}

// What the options and pictures cannot be together.
std::optional<ParseResult> CheckCombination(const Options& options) {
  // Runs once everything has been read, so the order of the options does not matter. The first
  // rule broken is the one reported.
  if (options.pictures.empty()) return Usage(Tr(QT_TRANSLATE_NOOP("quillform-trace", "no picture given")));
  if (!options.output.empty() && !options.directory.empty()) {
    return Usage(Tr(QT_TRANSLATE_NOOP("quillform-trace", "-o and -d cannot be used together")));
  }
  // PlanJobs gives the -o name to every picture, so a second one would aim at the same file.
  if (!options.output.empty() && options.pictures.size() > 1) {
    return Usage(
        FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace",
                                    "-o names one output file, but %1 pictures were given: use -d for many")),
               {std::to_string(options.pictures.size())}));
  }
  if (options.colours) {
    // These shape the two-level bitmap, which a colour trace does not make.
    const char* bitmapOption = options.thresholdGiven ? "-k"
                               : options.invert       ? "-i"
                               : options.scan         ? "--scan"
                               : options.highpass     ? "--highpass"
                               : options.upscale      ? "--upscale"
                                                      : nullptr;
    // Names the first of these options in the order above. For --highpass and --upscale it counts
    // that they were given, not their value, so even --upscale=1 is refused with -c.
    if (bitmapOption != nullptr) {
      return Usage(
          FillIn(Tr(QT_TRANSLATE_NOOP("quillform-trace",
                                      "%1 shapes the black-and-white bitmap and cannot be used with -c")),
                 {bitmapOption}));
    }
  }
  for (const std::string& picture : options.pictures) {
    if (picture.empty()) return Usage(Tr(QT_TRANSLATE_NOOP("quillform-trace", "a picture name is empty")));
    if (picture == kStandardStream && options.pictures.size() > 1) {
      return Usage(Tr(QT_TRANSLATE_NOOP("quillform-trace",
                                        "standard input ('-') can only be traced as the only picture")));
    }
    // Output names in the folder come from the picture's own name, which '-' lacks. Without this
    // check PlanJobs would send the result to standard output and take no notice of -d.
    if (picture == kStandardStream && !options.directory.empty()) {
      return Usage(Tr(QT_TRANSLATE_NOOP("quillform-trace",
                                        "standard input has no name to write into the folder: use -o")));
    }
  }
  return std::nullopt;
}

}  // namespace

// Fills options in place as it goes, so after a usage error they are only partly set and not to be
// used. Pictures are appended, so each run needs a fresh Options. getopt_long keeps its state in
// globals, which rules out two parses at the same time.
ParseResult ParseCommandLine(int argc, char** argv, Options& options) {
  optind = 0;  // full reinitialisation, so the parser can run more than once
  // Stops getopt_long from printing its own messages; the translated ones from TakeOption go back
  // to the caller instead.
  opterr = 0;
  for (;;) {
    int index = -1;
    const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, &index);
    if (c == -1) break;
    if (std::optional<ParseResult> end = TakeOption(c, optarg, argv, options)) return *std::move(end);
  }
  // glibc moves the words that are not options to the end of argv, so "a.png -i b.png" gives two
  // pictures, unless POSIXLY_CORRECT is set. A lone '-' counts as such a word, and so does
  // everything after "--".
  for (int i = optind; i < argc; ++i) options.pictures.emplace_back(argv[i]);
  if (std::optional<ParseResult> refused = CheckCombination(options)) return *std::move(refused);
  return {ParseStatus::kRun, {}};
}

BitmapSettings BitmapSettingsOf(const Options& options) {
  // The preset comes first and the options given on their own go on top. By the values in the help
  // text, "--scan --upscale=3" gives radius 4, factor 3 and threshold 0.45.
  BitmapSettings settings = options.scan ? ScanSettings() : BitmapSettings{};
  // Without this test the default threshold in options would overwrite the level that --scan sets.
  if (options.thresholdGiven) {
    settings.threshold = options.threshold;
    settings.automatic = options.automaticThreshold;
  }
  if (options.highpass) settings.highpassRadius = *options.highpass;
  if (options.upscale) settings.upscale = *options.upscale;
  return settings;
}

PotraceParamPtr NewTraceParams(const Options& options) {
  PotraceParamPtr params = DefaultTraceParams();
  // Null means there was no memory. It is passed on for the caller to report, as RunBatch does.
  if (params == nullptr) return params;
  if (options.turdsize) params->turdsize = *options.turdsize;
  if (options.turnpolicy) params->turnpolicy = *options.turnpolicy;
  if (options.alphamax) params->alphamax = *options.alphamax;
  if (options.opttolerance) params->opttolerance = *options.opttolerance;
  // The option is the reverse of potrace's field: 0 turns the joining of curve segments off, and
  // opttolerance then has nothing to act on.
  if (options.longcurve) params->opticurve = 0;
  return params;
}

}  // namespace quillform::cli
