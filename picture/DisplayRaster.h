// SPDX-License-Identifier: GPL-3.0-or-later
// The picture as the bitmap view shows it: 4 bytes a pixel in the order
// alpha, red, green, blue in memory (alpha not premultiplied), rows
// top-down, stride 4 x width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "picture/Decoders.h"
#include "picture/PictureResult.h"
#include "picture/PictureToPpm.h"

namespace quillform {

struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};

struct DisplayRaster {
  std::int32_t width = 0;
  std::int32_t height = 0;
  // The picture's own size; larger than width x height when the raster is a
  // reduced preview of it.
  std::int32_t source_width = 0, source_height = 0;
  // 4 x width x height bytes; pixel (x, y) starts at 4 x (width x y + x).
  std::unique_ptr<std::uint8_t[], FreeDeleter> pixels;

  [[nodiscard]] std::int32_t stride() const noexcept { return 4 * width; }
  [[nodiscard]] std::size_t sizeBytes() const noexcept {
    return 4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  }
  [[nodiscard]] bool empty() const noexcept { return pixels == nullptr; }
  // Releases the pixels and empties the raster (every size 0).
  void Reset() noexcept {
    pixels.reset();
    width = 0;
    height = 0;
    source_width = 0;
    source_height = 0;
  }
};

// Decodes the picture at path into view. The old raster is released only
// once the new picture has been decoded. A file that cannot be decoded
// (missing, unknown, damaged, of width or height 0, or whose raster would
// exceed the decode limit) leaves view as it was; if the new memory cannot
// be had, view is left empty. Pixels a damaged file does not deliver are
// 0, 0, 0, 0.
// max_side > 0: a picture whose longer side exceeds it is shown reduced,
// its longer side max_side and its aspect kept (width and height are then
// the reduced size, source_width and source_height the picture's own).
// Returns kPictureOk or the PictureResult code that says why the view did
// not get the picture (kPictureNoMemory when it was left empty).
int DecodeDisplayRaster(const char* path, DisplayRaster& view, int max_side = 0);

// The same raster, made from the picture the conversion decodes
// (PictureToPpm's hook), so that the window holds one decoded picture, not
// two. The raster's bytes, the result and what view keeps on failure are
// those of DecodeDisplayRaster(path, view, max_side):
// - a picture shown at its own size is decoded into memory that becomes the
//   raster once the conversion has written it;
// - a bigger one is reduced on a second thread while the conversion writes;
// - one whose decoder reduces while decoding (JPEG) is decoded again at the
//   small size once the conversion's decoding is over, as before;
// - when the conversion cannot decode the file at all, Finish decodes it
//   for the display alone.
// view is not to be touched until Finish has returned.
class DisplayFromConversion final : public DecodedPictureHook {
 public:
  DisplayFromConversion(std::string path, DisplayRaster& view, int max_side);
  ~DisplayFromConversion() override;
  DisplayFromConversion(const DisplayFromConversion&) = delete;
  DisplayFromConversion& operator=(const DisplayFromConversion&) = delete;

  QImage Target(QSize size, QImage::Format format) override;
  void Decoded(const QImage& picture, const DecodeInfo& info) override;
  void Written(QImage& picture) override;

  // Waits for the raster; kPictureOk or why view did not get the picture.
  [[nodiscard]] int Finish();
  // The first line the display's own decoding printed, when it failed.
  [[nodiscard]] const std::string& Said() const noexcept { return said_; }

 private:
  struct Memory;

  std::string path_;
  DisplayRaster& view_;
  int max_side_;
  std::unique_ptr<Memory> memory_;
  DecodeInfo info_;
  std::thread worker_;
  bool decoded_ = false;
  bool reads_picture_ = false;
  int result_ = kPictureBadData;  // until a raster is made
  std::string said_;
};

}  // namespace quillform
