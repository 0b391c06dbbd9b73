// SPDX-License-Identifier: GPL-3.0-or-later
// ReadBitmap on a 5100 x 6600 page (A4 at 600 dpi) as raw P6 and as 24-bit
// BMP, each beside a bare getc_unlocked loop over the same file: the reader
// aims at 0.6 or more of the bare loop's throughput. The inputs (about 100 MB
// each) are written to a private temporary folder when first needed and
// removed at exit.
#include "bitmap/ReadBitmap.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quillform::BitmapPtr;

constexpr int kWidth = 5100;
constexpr int kHeight = 6600;

// A page-like pattern: soft gradients with some detail, so the threshold
// gives both colours throughout.
std::uint8_t Sample(int x, int y, int channel) {
  return static_cast<std::uint8_t>((x * 7 + y * 3 + channel * 85 + ((x ^ y) & 63)) & 0xff);
}

class Inputs {
 public:
  static const Inputs& Get() {
    static const Inputs inputs;
    return inputs;
  }
  Inputs(const Inputs&) = delete;
  Inputs& operator=(const Inputs&) = delete;

  ~Inputs() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  fs::path ppm;
  fs::path bmp;

 private:
  Inputs() {
    std::string pattern = (fs::temp_directory_path() / "quillform-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    dir_ = pattern;
    ppm = dir_ / "page.ppm";
    bmp = dir_ / "page.bmp";
    WritePpm();
    WriteBmp();
  }

  void WritePpm() const {
    std::FILE* f = std::fopen(ppm.c_str(), "wb");
    std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(kWidth) * 3);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) row[static_cast<std::size_t>(x * 3 + c)] = Sample(x, y, c);
      std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
  }

  void WriteBmp() const {
    const std::uint32_t stride = (kWidth * 3 + 3) / 4 * 4;
    const std::uint32_t offset = 14 + 40;
    const std::uint32_t size = offset + stride * kHeight;
    std::vector<std::uint8_t> header;
    const auto put = [&](std::uint32_t v, int n) {
      for (int i = 0; i < n; ++i) header.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    header = {'B', 'M'};
    put(size, 4), put(0, 4), put(offset, 4);
    put(40, 4), put(kWidth, 4), put(kHeight, 4), put(1, 2), put(24, 2), put(0, 4);
    put(stride * kHeight, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
    std::FILE* f = std::fopen(bmp.c_str(), "wb");
    std::fwrite(header.data(), 1, header.size(), f);
    std::vector<std::uint8_t> row(stride, 0);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) row[static_cast<std::size_t>(x * 3 + c)] = Sample(x, y, 2 - c);
      std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
  }

  fs::path dir_;
};

void ReportPeakMemory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void ReadWithReadBitmap(benchmark::State& state, const fs::path& path) {
  const auto bytes = static_cast<std::int64_t>(fs::file_size(path));
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    BitmapPtr bm;
    const int result = quillform::ReadBitmap(f, 0.5, bm);
    std::fclose(f);
    if (result != quillform::kReadOk) state.SkipWithError("ReadBitmap failed");
    benchmark::DoNotOptimize(bm.get());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  ReportPeakMemory(state);
}

void ReadWithBareLoop(benchmark::State& state, const fs::path& path) {
  const auto bytes = static_cast<std::int64_t>(fs::file_size(path));
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    unsigned sum = 0;
    int c = 0;
    while ((c = getc_unlocked(f)) != EOF) sum += static_cast<unsigned>(c);
    std::fclose(f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_P6_ReadBitmap(benchmark::State& state) {
  ReadWithReadBitmap(state, Inputs::Get().ppm);
}
void BM_P6_BareGetc(benchmark::State& state) {
  ReadWithBareLoop(state, Inputs::Get().ppm);
}
void BM_Bmp24_ReadBitmap(benchmark::State& state) {
  ReadWithReadBitmap(state, Inputs::Get().bmp);
}
void BM_Bmp24_BareGetc(benchmark::State& state) {
  ReadWithBareLoop(state, Inputs::Get().bmp);
}

BENCHMARK(BM_P6_BareGetc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_P6_ReadBitmap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bmp24_BareGetc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bmp24_ReadBitmap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
