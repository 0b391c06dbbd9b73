// A 600-dpi letter page (5100 x 6600, RGB PNG), made at start in a scratch
// folder and removed at exit: the bare QImageReader decode, PictureToPpm
// into "t:temp" (the private directory moved into the scratch folder), and
// DecodeDisplayRaster. The ratios to the bare decode are what matter:
//   picture_bench --benchmark_min_time=3
#include <benchmark/benchmark.h>

#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "picture/DecodeLimit.h"
#include "picture/Decoders.h"
#include "picture/PictureResult.h"
#include "picture/DisplayRaster.h"
#include "picture/PictureToPpm.h"
#include "picture/TempDir.h"

namespace {

class Page {
 public:
  Page() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qf-bench-picture-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    quillform::SetTempDirBaseForTesting(dir_.string());
    path_ = (dir_ / "page.png").string();
    // Text-like black blocks on white, with a coloured band, like a scan.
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
    if (!image.save(QString::fromStdString(path_), "PNG")) std::abort();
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
    if (quillform::ReadPicture(path.c_str(), image, 0) != quillform::kPictureOk) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_PictureToPpm(benchmark::State& state) {
  const std::string& path = ThePage().path();
  for (auto _ : state) {
    if (quillform::PictureToPpm(path.c_str(), "t:temp") != quillform::kPictureOk) state.SkipWithError("conversion failed");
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

BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureToPpm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDisplayRaster)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
