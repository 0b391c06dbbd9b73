// SPDX-License-Identifier: GPL-3.0-or-later
// How close a trace comes to its picture: the screen raster compared with the
// picture over white, pixel by pixel.
#pragma once

#include <QImage>

#include "trace/TraceRaster.h"

namespace quillform {

// The peak signal-to-noise ratio in dB of the raster against the picture
// composited over white, over the red, green and blue samples of every pixel
// (255 the peak). Higher is closer: about 10 dB is a silhouette, 25 dB and
// more a faithful copy in flat colour. Infinity for identical pixels; a
// negative value when the raster has no pixels or not the picture's size.
[[nodiscard]] double TracePsnr(const QImage& picture, const TraceRaster& raster, int threads = 1);

}  // namespace quillform
