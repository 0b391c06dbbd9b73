// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/Mend.h"

#include <QImageReader>
#include <QList>
#include <QRgb>
#include <QRgba64>

#include <array>
#include <cstdint>

#include "picture/Decode.h"
#include "picture/DecodeLimit.h"
#include "picture/PictureResult.h"
#include "picture/Rows.h"

namespace quillform {
namespace {

// An RGB32 picture whose every pixel is opaque, as Qt's decoders write them;
// alpha 0 is a pixel no decoder wrote (zero-filled memory).
bool AllOpaque(const QImage& image) {
  const int width = image.width();
  for (int y = 0; y < image.height(); ++y) {
    const auto* px = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
    std::uint32_t all = 0xffffffffU;
    for (int x = 0; x < width; ++x) all &= px[x];
    if ((all >> 24) != 0xff) return false;
  }
  return true;
}

// Makes the pixels gap(x, y) marks transparent in an indexed picture: they
// get a colour-table entry 0x00000000 that no delivered pixel uses (a
// one-bit picture becomes 8-bit first; with all 256 entries in use, the
// picture becomes ARGB32). False when the picture that needs cannot be had.
template <typename Gap>
bool MakeGapsTransparent(QImage& image, Gap gap) {
  if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB) {
    if (!FitsDecodeLimit(image.width(), image.height(), 8)) return false;
    QImage wide = image.convertToFormat(QImage::Format_Indexed8);
    if (wide.isNull()) return false;
    image = std::move(wide);
  }
  const int width = image.width();
  const int height = image.height();
  if (image.format() == QImage::Format_Indexed8) {
    std::array<bool, 256> used{};
    for (int y = 0; y < height; ++y) {
      const uchar* line = image.constScanLine(y);
      for (int x = 0; x < width; ++x) {
        if (!gap(x, y)) used[line[x]] = true;
      }
    }
    QList<QRgb> table = image.colorTable();
    int free = -1;
    for (int i = static_cast<int>(table.size()); i < 256 && free < 0; ++i) {
      if (!used[static_cast<std::size_t>(i)]) free = i;
    }
    for (int i = 0; i < static_cast<int>(table.size()) && free < 0; ++i) {
      if (!used[static_cast<std::size_t>(i)]) free = i;
    }
    if (free >= 0) {
      // Entries added on the way stay what an index beyond the table is:
      // opaque black.
      while (table.size() <= free) table.append(qRgb(0, 0, 0));
      table[free] = 0;
      image.setColorTable(table);
      for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
          if (gap(x, y)) line[x] = static_cast<uchar>(free);
        }
      }
      return true;
    }
  }
  if (!FitsDecodeLimit(width, height, 32)) return false;
  QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  if (argb.isNull()) return false;
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(argb.scanLine(y));
    for (int x = 0; x < width; ++x) {
      if (gap(x, y)) line[x] = 0;
    }
  }
  image = std::move(argb);
  return true;
}

}  // namespace

int MendBmpGaps(QImage& decoded, const BmpLayout& bmp, int rleFill, bool fromOurMemory, QIODevice& source,
                const QByteArray& format) {
  const bool rle = bmp.compression == 1 || bmp.compression == 2;
  const bool indexed = decoded.depth() <= 8 && decoded.format() != QImage::Format_Grayscale8;
  if (!bmp.valid || !indexed || decoded.width() != bmp.width || decoded.height() != bmp.height)
    return kPictureOk;
  if (rle && rleFill > 0 && fromOurMemory && decoded.format() == QImage::Format_Indexed8) {
    const auto fill = static_cast<uchar>(rleFill);
    if (!MakeGapsTransparent(
            decoded, [&decoded, fill](int x, int y) { return decoded.constScanLine(y)[x] == fill; })) {
      return kPictureBadData;
    }
  } else if (rle) {
    // Which pixels the decoder wrote: decode again over the opposite fill;
    // what differs was never written.
    if (!source.seek(0)) return kPictureNotFound;
    QImage second = ZeroedImage(decoded.size(), decoded.format(), 0xff);
    if (second.isNull()) return kPictureNoMemory;
    QImageReader again(&source, format);
    if (!again.read(&second) || second.size() != decoded.size() || second.format() != decoded.format()) {
      return kPictureBadData;
    }
    const QImage first = decoded;
    const QImage::Format f = first.format();
    if (!MakeGapsTransparent(decoded, [&first, &second, f](int x, int y) {
          return IndexAt(f, first.constScanLine(y), x) != IndexAt(f, second.constScanLine(y), x);
        })) {
      return kPictureBadData;
    }
  } else if (bmp.rowsPresent < bmp.height) {
    // A cut stored picture: the rows the file does not hold. They are the
    // top rows of a bottom-up file and the bottom rows of a top-down one.
    const auto present = static_cast<int>(bmp.rowsPresent);
    const int missing = bmp.height - present;
    const bool topDown = bmp.topDown;
    if (!MakeGapsTransparent(decoded, [present, missing, topDown](int, int y) {
          return topDown ? y >= present : y < missing;
        })) {
      return kPictureBadData;
    }
  }
  return kPictureOk;
}

bool MendRgb32Gaps(QImage& picture) {
  if (picture.format() != QImage::Format_RGB32 || AllOpaque(picture)) return true;
  return picture.reinterpretAsFormat(QImage::Format_ARGB32);
}

void MendPngKey(QImage& decoded, const PngKey& key) {
  for (int y = 0; y < decoded.height(); ++y) {
    auto* px = reinterpret_cast<QRgba64*>(decoded.scanLine(y));
    for (int x = 0; x < decoded.width(); ++x) {
      if (px[x].red() == key.rgb[0] && px[x].green() == key.rgb[1] && px[x].blue() == key.rgb[2]) {
        px[x].setAlpha(0);
      }
    }
  }
}

}  // namespace quillform
