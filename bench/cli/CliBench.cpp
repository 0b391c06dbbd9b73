// SPDX-License-Identifier: GPL-3.0-or-later
// quillform-trace as a whole process, against the bare steps it is made of.
//
// 1. Two 600-dpi text pages (5100 x 6600 PNG, made at start: 12-point text
//    with one-inch margins, and 6-point text with half-inch margins) to SVG: the
//    process's wall time and peak memory against, measured in the same run,
//    a bare QImageReader decode, a bare potrace_trace and cairo's SVG surface
//    drawing the same curves into a file. Goals: at most 1.1 x the sum of the
//    bare steps; peak memory at most 1.5 x (decoded picture + bitmap).
// 2. 200 pages of 2550 x 3300 (300 dpi, ten different pages, twenty copies
//    each) with -j 1, 2, 4, ... and all cores: pages a second against -j 1
//    (goal: at least 0.8 x N) and the process's peak memory.
//
//   build/release/bench/cli/cli_bench [--repetitions=N] [--pages=N] [--skip-page] [--skip-batch]
//   build/release/bench/cli/cli_bench --make-page=FILE.png   (only writes the page)

#include <cairo-svg.h>
#include <cairo.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/Bitmap.h"
#include "picture/Decoders.h"
#include "picture/PictureResult.h"
#include "picture/PictureToBitmap.h"
#include "tests/support/ScratchDir.h"
#include "trace/Cairo.h"
#include "trace/DrawCurves.h"
#include "trace/Potrace.h"
#include "util/Bands.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kText =
    "It was the best of times, it was the worst of times, it was the age of wisdom, it was "
    "the age of foolishness, it was the epoch of belief, it was the epoch of incredulity, it "
    "was the season of Light, it was the season of Darkness, it was the spring of hope, it was "
    "the winter of despair, we had everything before us, we had nothing before us, we were all "
    "going direct to Heaven, we were all going direct the other way. ";

// prefix + i + suffix (built by appending: GCC 12 misreports "literal" +
// std::string as an overlapping copy at -O2).
std::string Name(const char* prefix, int i, const char* suffix = "") {
  std::string name(prefix);
  name.append(std::to_string(i)).append(suffix);
  return name;
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// A page of 12-point serif text at dpi, one-inch margins, as an RGB PNG
// written by cairo; first picks the word the page starts with.
void MakePage(const fs::path& png, int width, int height, double dpi, std::size_t first, double points = 12.0,
              double margin_inches = 1.0) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "DejaVu Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, points * dpi / 72.0);
  std::istringstream in(std::string(kText) + kText + kText + kText + kText + kText + kText + kText + kText);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  std::size_t next = first;
  const double margin = margin_inches * dpi;
  for (double baseline = margin + points * dpi / 72.0; baseline < height - margin;
       baseline += 1.4 * points * dpi / 72.0) {
    std::string line;
    for (;;) {
      const std::string& word = words[next % words.size()];
      const std::string candidate = line.empty() ? word : line + " " + word;
      cairo_text_extents_t extents;
      cairo_text_extents(cr, candidate.c_str(), &extents);
      if (extents.x_advance > width - 2 * margin && !line.empty()) break;
      line = candidate;
      ++next;
    }
    cairo_move_to(cr, margin, baseline);
    cairo_show_text(cr, line.c_str());
  }
  cairo_destroy(cr);
  cairo_surface_write_to_png(surface, png.c_str());
  cairo_surface_destroy(surface);
}

struct ProcessRun {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
};

ProcessRun RunProcess(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  ProcessRun run;
  run.seconds = Seconds(start);
  run.peakKiB = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BenchPage(const std::string& program, const fs::path& dir, int repetitions, double points,
               double margin_inches) {
  const fs::path png = dir / "page.png";
  std::printf("making a 5100 x 6600 page of %g-point text ...\n", points);
  MakePage(png, 5100, 6600, 600, 0, points, margin_inches);
  quillform::PrepareDecoders();

  std::vector<double> decode, trace, draw, whole, ratio;
  long peak = 0;
  std::size_t decodedBytes = 0, bitmapBytes = 0;
  for (int r = 0; r < repetitions; ++r) {
    // Bare decode.
    auto t0 = Clock::now();
    QImageReader reader(QString::fromStdString(png.string()));
    QImage image = reader.read();
    decode.push_back(Seconds(t0));
    decodedBytes = static_cast<std::size_t>(image.sizeInBytes());
    image = QImage();

    quillform::BitmapPtr bitmap;
    if (quillform::PictureToBitmap(png.c_str(), 0.5, bitmap) != quillform::kPictureOk) {
      std::printf("the page could not be read\n");
      return;
    }
    bitmapBytes =
        static_cast<std::size_t>(bitmap->dy) * static_cast<std::size_t>(bitmap->h) * sizeof(potrace_word);
    const quillform::PotraceParamPtr params = quillform::DefaultTraceParams();
    t0 = Clock::now();
    const quillform::PotraceStatePtr state = quillform::TraceBitmap(*params, *bitmap);
    trace.push_back(Seconds(t0));

    // cairo's SVG surface drawing the same curves, written to a file.
    t0 = Clock::now();
    cairo_surface_t* svg = cairo_svg_surface_create((dir / "bare.svg").c_str(), bitmap->w, bitmap->h);
    cairo_t* cr = cairo_create(svg);
    quillform::DrawCurves(cr, state.get(), bitmap->h);
    cairo_destroy(cr);
    cairo_surface_finish(svg);
    cairo_surface_destroy(svg);
    draw.push_back(Seconds(t0));

    const ProcessRun run = RunProcess(program, {"-q", png.string(), "-o", (dir / "page.svg").string()});
    if (run.status != 0) std::printf("quillform-trace failed (%d)\n", run.status);
    whole.push_back(run.seconds);
    peak = std::max(peak, run.peakKiB);
    ratio.push_back(run.seconds / (decode.back() + trace.back() + draw.back()));
  }
  const double sum = Median(decode) + Median(trace) + Median(draw);
  std::printf("\n5100 x 6600 page to SVG, medians of %d runs:\n", repetitions);
  std::printf("  bare decode           %7.3f s\n", Median(decode));
  std::printf("  bare potrace_trace    %7.3f s\n", Median(trace));
  std::printf("  bare cairo SVG        %7.3f s\n", Median(draw));
  std::printf("  sum                   %7.3f s\n", sum);
  std::printf(
      "  quillform-trace       %7.3f s   = %.2f x the sum (median of per-run ratios %.2f; goal <= 1.1)\n",
      Median(whole), Median(whole) / sum, Median(ratio));
  const double budget = static_cast<double>(decodedBytes + bitmapBytes) / 1024.0;
  std::printf(
      "  peak RSS %ld KiB; decoded picture %zu KiB + bitmap %zu KiB = %.0f KiB; ratio %.2f (goal <= 1.5)\n",
      peak, decodedBytes / 1024, bitmapBytes / 1024, budget, static_cast<double>(peak) / budget);
}

void BenchBatch(const std::string& program, const fs::path& dir, int pages) {
  std::printf("\nmaking %d pages of 2550 x 3300 ...\n", pages);
  const fs::path in = dir / "pages";
  fs::create_directories(in);
  constexpr int kDistinct = 10;
  for (int i = 0; i < kDistinct; ++i)
    MakePage(in / Name("page", i, ".png"), 2550, 3300, 300, static_cast<std::size_t>(i) * 7);
  std::vector<std::string> files;
  for (int i = 0; i < pages; ++i) {
    const fs::path f = in / Name("p", i, ".png");
    fs::copy_file(in / Name("page", i % kDistinct, ".png"), f, fs::copy_options::overwrite_existing);
    files.push_back(f.string());
  }
  const int cores = quillform::UsableCores();
  std::vector<int> jobs;
  for (int j = 1; j < cores; j *= 2) jobs.push_back(j);
  jobs.push_back(cores);

  std::printf("%d pages, %d cores:\n   -j   seconds   pages/s   x (-j 1)   / N    peak RSS\n", pages, cores);
  double base = 0;
  for (const int j : jobs) {
    const fs::path out = dir / Name("out", j);
    fs::create_directories(out);
    std::vector<std::string> args{"-q", "-j", std::to_string(j), "-d", out.string()};
    args.insert(args.end(), files.begin(), files.end());
    const ProcessRun run = RunProcess(program, args);
    if (run.status != 0) std::printf("quillform-trace failed (%d)\n", run.status);
    const double rate = pages / run.seconds;
    if (j == 1) base = rate;
    std::printf("  %3d  %8.2f  %8.2f  %8.2f  %6.2f  %7ld MiB\n", j, run.seconds, rate, rate / base,
                rate / base / j, run.peakKiB / 1024);
    fs::remove_all(out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = 5;
  int pages = 200;
  bool page = true, batch = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--repetitions=", 14) == 0) repetitions = std::max(1, std::atoi(argv[i] + 14));
    if (std::strncmp(argv[i], "--pages=", 8) == 0) pages = std::max(1, std::atoi(argv[i] + 8));
    if (std::strcmp(argv[i], "--skip-page") == 0) page = false;
    if (std::strcmp(argv[i], "--skip-batch") == 0) batch = false;
    if (std::strncmp(argv[i], "--make-page=", 12) == 0) {  // for profiling by hand
      MakePage(argv[i] + 12, 5100, 6600, 600, 0);
      return 0;
    }
  }
  const quillform::test::ScratchDir dir(quillform::test::ScratchDir::TempNames::kLeftAlone);
  if (page) {
    BenchPage(QUILLFORM_TRACE_PROGRAM, dir.path(), repetitions, 12.0, 1.0);  // sparse
    BenchPage(QUILLFORM_TRACE_PROGRAM, dir.path(), repetitions, 6.0, 0.5);   // dense
  }
  if (batch) BenchBatch(QUILLFORM_TRACE_PROGRAM, dir.path(), pages);
  return 0;
}
