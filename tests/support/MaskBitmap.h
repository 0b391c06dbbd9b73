// SPDX-License-Identifier: GPL-3.0-or-later
// The bitmap of a drawing made in a cairo A8 mask: a pixel is black where the
// mask is at least half covered. For tests and benchmarks that draw their
// pages with cairo (text, shapes) and trace them.
#pragma once

#include <cairo.h>

#include <cstddef>

#include "bitmap/Bitmap.h"

namespace quillform::test {

inline BitmapPtr BitmapFromMask(cairo_surface_t* mask) {
  cairo_surface_flush(mask);
  const int width = cairo_image_surface_get_width(mask);
  const int height = cairo_image_surface_get_height(mask);
  BitmapPtr bitmap = NewBitmap(width, height);
  if (bitmap == nullptr) return bitmap;
  const unsigned char* data = cairo_image_surface_get_data(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x)
      if (data[static_cast<std::ptrdiff_t>(row) * stride + x] >= 128)
        SetPixel(*bitmap, x, height - 1 - row, true);
  return bitmap;
}

}  // namespace quillform::test
