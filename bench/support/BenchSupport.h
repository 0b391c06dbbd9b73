// SPDX-License-Identifier: GPL-3.0-or-later
// Pieces the benchmark programs share: the scanned page they decode, and a
// reporter that keeps each benchmark's real time for the ratios they print.
#pragma once

#include <benchmark/benchmark.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <map>
#include <string>
#include <vector>

namespace quillform::bench {

// A 600-dpi letter page (5100 x 6600 RGB PNG) at path: text-like black
// blocks on white with a coloured band, like a scan. False when it cannot be
// written.
inline bool WriteScanPage(const std::string& path) {
  QImage image(5100, 6600, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  for (int line = 0; line < 180; ++line) {
    for (int word = 0; word < 40; ++word) {
      const int x = 300 + word * 112 + (line * 37 + word * 11) % 30;
      painter.fillRect(x, 300 + line * 33, 60 + (word * line) % 40, 22, Qt::black);
    }
  }
  painter.fillRect(300, 6300, 4500, 100, QColor(200, 40, 40));
  painter.end();
  return image.save(QString::fromStdString(path), "PNG");
}

// The console output, plus each benchmark's real time by its full name
// ("BM_Trace/sparse/real_time"): with --benchmark_repetitions the median,
// else the single run.
class TimesReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median) times_[run.run_name.str()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  [[nodiscard]] const std::map<std::string, double>& times() const { return times_; }
  // The time of name, or 0 when it did not run.
  [[nodiscard]] double Time(const std::string& name) const {
    const auto found = times_.find(name);
    return found == times_.end() ? 0.0 : found->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace quillform::bench
