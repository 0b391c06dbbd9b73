// SPDX-License-Identifier: GPL-3.0-or-later
// Decoder for IFF pictures: FORM ILBM (interleaved bitplanes), FORM PBM
// (chunky) and FORM ACBM (contiguous bitplanes), with BMHD, CMAP and CAMG.
// Covers 1 to 8 planes, Extra Half-Brite, HAM6/HAM8 (any HAM of 3 to 8
// planes), 24- and 32-plane deep pictures, the mask plane and the
// transparent colour, uncompressed, ByteRun1 and the Atari vertical RLE
// (VDAT) bodies.
#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QSize>

#include <string>

namespace quillform::ilbm {

// What the header says, enough to size the picture before decoding it.
struct IlbmInfo {
  int width = 0;
  int height = 0;
  int planes = 0;
  int masking = 0;      // 0 none, 1 mask plane, 2 transparent colour, 3 lasso
  int compression = 0;  // 0 none, 1 ByteRun1, 2 Atari vertical RLE
  int transparentColor = 0;
  unsigned camg = 0;
  bool chunky = false;      // FORM PBM
  bool contiguous = false;  // FORM ACBM
  bool ham = false;
  bool ehb = false;
  QImage::Format format = QImage::Format_Invalid;  // the format decoding gives
  // Set when reading fails because the file is a form of IFF this decoder
  // does not read (a colour map only, direct colour, an unknown compression
  // or masking), as opposed to one that is damaged.
  bool unsupported = false;
};

// True when data starts like an IFF picture this decoder reads.
[[nodiscard]] bool LooksLikeIlbm(QByteArrayView data) noexcept;

// Reads the FORM header and BMHD (the rest of data may be missing). On
// failure returns false with a short lower-case reason in error, and only
// info.unsupported set.
[[nodiscard]] bool ReadIlbmInfo(QByteArrayView data, IlbmInfo& info, std::string& error);

// Decodes a whole file. The size is checked against the decode limit before
// any pixel memory is allocated; a truncated or malformed file gives false
// with a reason in error and leaves image untouched.
[[nodiscard]] bool DecodeIlbm(QByteArrayView data, QImage& image, std::string& error);

}  // namespace quillform::ilbm
