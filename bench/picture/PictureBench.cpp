// SPDX-License-Identifier: GPL-3.0-or-later
// A 600-dpi letter page (5100 x 6600, RGB PNG), made at start in a scratch
// folder and removed at exit: the bare QImageReader decode, PictureToPpm
// into "t:temp" (the private directory moved into the scratch folder), and
// DecodeDisplayRaster. The ratios to the bare decode are what matter.
// Then two pictures that once were slow or greedy: a 12 x 7,274,501 BMP
// (narrow rows, once a write per row) converted, and a 16384 x 16384
// bilevel PNG shown, with the peak memory of the call as a multiple of the
// raster's size (counter peak_per_raster).
//   picture_bench --benchmark_min_time=3
#include <benchmark/benchmark.h>

#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "picture/DecodeLimit.h"
#include "picture/Decoders.h"
#include "picture/DisplayRaster.h"
#include "picture/PictureResult.h"
#include "picture/PictureToPpm.h"
#include "picture/TempDir.h"
#include "support/BenchSupport.h"

namespace {

class Page {
 public:
  Page() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qf-bench-picture-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    quillform::SetTempDirBaseForTesting(dir_.string());
    path_ = (dir_ / "page.png").string();
    if (!quillform::bench::WriteScanPage(path_)) std::abort();
  }
  ~Page() {
    quillform::SetTempDirBaseForTesting("");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::string path_;
};

const Page& ThePage() {
  static const Page page;
  return page;
}

void BM_BareDecode(benchmark::State& state) {
  const QString path = QString::fromStdString(ThePage().path());
  QImageReader::setAllocationLimit(static_cast<int>(quillform::kMaxDecodeMegabytes));
  for (auto _ : state) {
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_ReadPicture(benchmark::State& state) {
  const std::string& path = ThePage().path();
  for (auto _ : state) {
    QImage image;
    if (quillform::ReadPicture(path.c_str(), image, 0) != quillform::kPictureOk)
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_PictureToPpm(benchmark::State& state) {
  const std::string& path = ThePage().path();
  for (auto _ : state) {
    if (quillform::PictureToPpm(path.c_str(), "t:temp") != quillform::kPictureOk)
      state.SkipWithError("conversion failed");
  }
}

void BM_DecodeDisplayRaster(benchmark::State& state) {
  const std::string& path = ThePage().path();
  for (auto _ : state) {
    quillform::DisplayRaster view;
    quillform::DecodeDisplayRaster(path.c_str(), view);
    if (view.empty()) state.SkipWithError("display decode failed");
    benchmark::DoNotOptimize(view.pixels.get());
  }
}

// The tall BMP the fuzzer found: 227 bytes claiming 12 x 7,274,501 pixels.
void BM_PictureToPpmTallBmp(benchmark::State& state) {
  const std::string path =
      std::string(QUILLFORM_SOURCE_DIR) + "/fuzz/crashes/picture_to_ppm/timeout-tall-bmp";
  ThePage();  // moves "t:" into the scratch folder
  for (auto _ : state) {
    const int code = quillform::PictureToPpm(path.c_str(), "t:temp");
    benchmark::DoNotOptimize(code);
  }
}

long StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

void BM_DecodeDisplayRasterBilevel16384(benchmark::State& state) {
  const std::filesystem::path file = std::filesystem::path(ThePage().path()).parent_path() / "scan.png";
  if (!std::filesystem::exists(file)) {
    QImage scan(16384, 16384, QImage::Format_Mono);
    scan.fill(1);
    if (!scan.save(QString::fromStdString(file.string()), "PNG")) state.SkipWithError("cannot make the scan");
  }
  double peak = 0;
  for (auto _ : state) {
    // Writing 5 to clear_refs starts VmHWM (the peak) again from now.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = StatusKilobytes("VmRSS:");
    quillform::DisplayRaster view;
    if (quillform::DecodeDisplayRaster(file.c_str(), view) != quillform::kPictureOk)
      state.SkipWithError("failed");
    const long high = StatusKilobytes("VmHWM:");
    peak =
        std::max(peak, 1024.0 * static_cast<double>(high - before) / static_cast<double>(view.sizeBytes()));
  }
  state.counters["peak_per_raster"] = peak;
}

BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureToPpm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDisplayRaster)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureToPpmTallBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDisplayRasterBilevel16384)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
