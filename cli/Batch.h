// SPDX-License-Identifier: GPL-3.0-or-later
// Running quillform-trace's pictures through the core: planning one output
// per picture, tracing them on worker threads, reporting failures and
// progress, and stopping cleanly on a signal.
#pragma once

#include <string>
#include <vector>

#include "bitmap/Bitmap.h"
#include "cli/Options.h"

namespace quillform::cli {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// One picture and where its file goes.
struct Job {
  std::string picture;  // as given; "-" for standard input
  std::string output;   // "-" for standard output
  VectorFormat format = VectorFormat::Svg;
  std::string refusal;  // set when the plan already refuses it (same output twice, ...)
  bool skip = false;    // --no-clobber and the output exists
};

// Works out every picture's output name and format, and refuses what would
// overwrite a picture or another output of the same run.
[[nodiscard]] std::vector<Job> PlanJobs(const Options& options);

// -i: the bitmap's own inversion (bitmap/Bitmap.h).
using quillform::InvertBitmap;

// Traces every job and returns the exit status. A SIGINT, SIGTERM or SIGHUP
// lets the pictures in progress finish and starts no new one; the program
// then ends by that signal, as a shell expects.
[[nodiscard]] int RunBatch(const Options& options, std::vector<Job> jobs);

}  // namespace quillform::cli
