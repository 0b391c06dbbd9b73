// SPDX-License-Identifier: GPL-3.0-or-later
#include "bitmap/ReadBitmap.h"

#include "bitmap/BmpReader.h"
#include "bitmap/PnmReader.h"
#include "bitmap/ReadSupport.h"

#include <QCoreApplication>

namespace quillform {

thread_local constinit const char* ReadError = nullptr;

int ReadBitmap(std::FILE* file, double threshold, potrace_bitmap_t** out) {
  StreamLock lock(file);
  // Blanks and '#' comments may stand before the magic, for BMP as well as PNM.
  const int c = SkipBlanks(file);
  if (c == EOF) return kReadEmpty;
  // Read directly, so the second character must follow at once; EOF here matches neither format
  // and gives kReadUnknownFormat.
  const int c2 = getc_unlocked(file);
  if (c == 'P' && c2 >= '1' && c2 <= '6') return ReadPnmBody(file, c2, threshold, out);
  if (c == 'B' && c2 == 'M') return ReadBmpBody(file, threshold, out);
  return kReadUnknownFormat;
}

int ReadBitmap(std::FILE* file, double threshold, BitmapPtr& out) {
  potrace_bitmap_t* bitmap = nullptr;
  const int result = ReadBitmap(file, threshold, &bitmap);
  // On other results bitmap is still null, and resetting would throw away whatever picture out
  // already holds.
  if (result == kReadOk || result == kReadTruncated) out.reset(bitmap);
  return result;
}

namespace {
// The context must match the one in the QT_TRANSLATE_NOOP marks, or the lookup finds no
// translation and gives back the English text.
std::string Tr(const char* text) {
  return QCoreApplication::translate("ReadBitmap", text).toStdString();
}
}  // namespace

std::string ReadResultText(int result, const char* error) {
  switch (result) {
    case kReadOk: return Tr(QT_TRANSLATE_NOOP("ReadBitmap", "picture read"));
    case kReadTruncated:
      return Tr(QT_TRANSLATE_NOOP("ReadBitmap",
                                  "the file ends inside the picture; the missing part is left white"));
    case kReadNoMemory:
      return Tr(QT_TRANSLATE_NOOP("ReadBitmap", "the picture is too large to hold in memory"));
    case kReadFormatError:
      // error is the English source text, which serves as the lookup key.
      return Tr(error != nullptr ? error : QT_TRANSLATE_NOOP("ReadBitmap", "invalid picture file"));
    case kReadEmpty: return Tr(QT_TRANSLATE_NOOP("ReadBitmap", "the file is empty"));
    case kReadUnknownFormat: return Tr(QT_TRANSLATE_NOOP("ReadBitmap", "not a PNM or BMP file"));
    default:
      // The number is put in after translation, so the lookup key stays the same for every result.
      return QCoreApplication::translate("ReadBitmap", "unknown read result %1").arg(result).toStdString();
  }
}

}  // namespace quillform
