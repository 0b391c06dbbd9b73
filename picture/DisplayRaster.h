// The picture as the bitmap view shows it: 4 bytes a pixel in the order
// alpha, red, green, blue in memory (alpha not premultiplied), rows
// top-down, stride 4 x width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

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

}  // namespace quillform
