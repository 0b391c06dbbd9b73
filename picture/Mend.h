// SPDX-License-Identifier: GPL-3.0-or-later
// The mend stage: fixes for what Qt's decoders get wrong, each named for
// what it mends, run on the decoded picture before its rows are read.
// Pixels a decoder never wrote become transparent, so the conversion sees
// white and the display 0, 0, 0, 0, never what memory held.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>

#include "picture/Probe.h"

namespace quillform {

// A BMP decoder may leave pixels unwritten: rows of a cut stored file (by
// the header and the file's size), runs a broken, cut or skipping RLE body
// never reaches. rleFill is the index the picture was decoded over (-1:
// none could be chosen, so source is decoded a second time over 0xFF and
// what differs was never written); fromOurMemory tells whether the decoder
// wrote into the zero-filled memory given to it. kPictureOk or the code of
// the failure.
[[nodiscard]] int MendBmpGaps(QImage& picture, const BmpLayout& bmp, int rleFill, bool fromOurMemory,
                              QIODevice& source, const QByteArray& format);

// An RGB32 picture from zero-filled memory: a pixel of alpha 0 was never
// written (Qt's decoders write RGB32 opaque), so a picture holding one is
// reinterpreted as ARGB32. False when that could not be done.
[[nodiscard]] bool MendRgb32Gaps(QImage& picture);

// Qt 6.4 decodes 16-bit PNGs with a transparent colour wrongly (and from
// memory it did not write): the picture decoded without its tRNS chunk gets
// the transparent colour here, compared at the full 16 bits.
void MendPngKey(QImage& picture, const PngKey& key);

}  // namespace quillform
