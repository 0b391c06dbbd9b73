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
  // 4 x width x height bytes; pixel (x, y) starts at 4 x (width x y + x).
  std::unique_ptr<std::uint8_t[], FreeDeleter> pixels;

  [[nodiscard]] std::int32_t stride() const noexcept { return 4 * width; }
  [[nodiscard]] std::size_t sizeBytes() const noexcept {
    return 4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  }
  [[nodiscard]] bool empty() const noexcept { return pixels == nullptr; }
  // Releases the pixels and empties the raster (width 0, height 0).
  void Reset() noexcept {
    pixels.reset();
    width = 0;
    height = 0;
  }
};

// Decodes the picture at path into view. The old raster is released only
// once the new picture has been decoded, and before the new memory is
// allocated. A file that cannot be decoded (missing, unknown, damaged, of
// width or height 0, or whose raster would exceed the decode limit) leaves
// view as it was; if the new memory cannot be had, view is left empty.
void DecodeDisplayRaster(const char* path, DisplayRaster& view);

}  // namespace quillform
