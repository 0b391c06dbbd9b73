// SPDX-License-Identifier: GPL-3.0-or-later
// Peak memory of opening one picture in the window: BitmapView::OpenPath
// (display raster and LoadPicture) on the file named first, in this fresh
// process. Prints the peak resident size the open added, the picture as
// decoded (Qt's own format for it) plus the bitmap, and their ratio.
// open-peak.sh makes the big pictures and runs this once for each.
#include <sys/resource.h>

#include <QApplication>
#include <QImageReader>

#include <cstdio>
#include <fstream>
#include <string>

#include "picture/Decoders.h"
#include "picture/TempDir.h"
#include "ui/BitmapView.h"
#include "ui/VectorView.h"

namespace {

// Peak resident size so far, in bytes.
long long PeakBytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<long long>(usage.ru_maxrss) * 1024;
}

// Resident size now, in bytes.
long long ResidentBytes() {
  std::ifstream status("/proc/self/statm");
  long long pages = 0, resident = 0;
  status >> pages >> resident;
  return resident * 4096;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ui_open_peak PICTURE\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  quillform::PrepareDecoders();

  QImageReader reader(QString::fromLocal8Bit(argv[1]));
  const QSize size = reader.size();
  if (!size.isValid()) {
    std::fprintf(stderr, "ui_open_peak: %s: no size\n", argv[1]);
    return 1;
  }
  // A plugin that does not say its format before decoding (WebP) gives 32 bits.
  const QImage::Format format = reader.imageFormat();
  const int bits = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
  const long long decoded = (static_cast<long long>(size.width()) * bits + 31) / 32 * 4 * size.height();
  const long long bitmap = static_cast<long long>((size.width() + 63) / 64) * 8 * size.height();

  quillform::VectorView vector;
  quillform::VectorViewObject = &vector;
  quillform::BitmapView view;
  view.resize(400, 400);
  const long long before = ResidentBytes();
  view.OpenPath(argv[1]);
  const long long added = PeakBytes() - before;
  quillform::VectorViewObject = nullptr;
  std::printf("%s: %dx%d, shown %dx%d, bitmap %s; peak added %.0f MB, decoded + bitmap %.0f MB, ratio %.2f\n",
              argv[1], size.width(), size.height(), view.Raster().width, view.Raster().height,
              vector.Bitmap() != nullptr ? "loaded" : "none", static_cast<double>(added) / 1e6,
              static_cast<double>(decoded + bitmap) / 1e6,
              static_cast<double>(added) / static_cast<double>(decoded + bitmap));
  quillform::ReleaseTempDir();
  return 0;
}
