// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/Decoders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <QtPlugin>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "bitmap/Bitmap.h"
#include "picture/Decode.h"
#include "picture/DecodeLimit.h"
#include "picture/Mend.h"
#include "picture/PictureResult.h"
#include "picture/Probe.h"

// Kept in the file every decoding path calls, so that the linker keeps the
// static plugin in every program that decodes.
Q_IMPORT_PLUGIN(IlbmPlugin)

namespace quillform {
namespace {

int SourceOpenResult(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return kPictureWriteProtected;
    case ENAMETOOLONG: return kPictureBadName;
    case ENOMEM: return kPictureNoMemory;
    default: return kPictureNotFound;
  }
}

// Opens the name for reading through file (the name, as well as Qt can
// spell it, gives the decoders its suffix), and reads the start the probes
// look at.
int OpenSource(const char* path, QFile& file, SourceFile& source) {
  UniqueFd fd;
  std::int64_t size = 0;
  if (const int code = OpenPictureFile(path, fd, size); code != kPictureOk) return code;
  file.setFileName(QFile::decodeName(path));
  if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return kPictureNotFound;
  source.fd = fd.release();  // the file closes it
  source.size = size;
  source.head.resize(std::min<std::size_t>(kProbeBytes, static_cast<std::size_t>(size)));
  source.head.resize(ReadAt(source.fd, 0, source.head.data(), source.head.size()));
  return kPictureOk;
}

// The size check, before anything is allocated: the decode limit at the
// depth the decoder announces and at the caller's, the memory the decoder
// holds besides, and the bitmap a two-level picture becomes.
int CheckSize(const Probe& probe, const DecodeRequest& request, QSize shown) {
  if (!probe.size.isValid()) return kPictureOk;  // checked once decoded
  const int bits = std::max(probe.bits, request.minimumBitsPerPixel);
  if (!FitsDecodeLimit(probe.size.width(), probe.size.height(), bits)) return kPictureTooLarge;
  if (probe.heldBytes > kMaxDecodeBytes - DecodedBytes(probe.size.width(), probe.size.height(), bits)) {
    return kPictureTooLarge;
  }
  // Refused here when the bitmap could not hold it, not after gigabytes of "t:temp".
  std::size_t bytes = 0;
  if (request.twoLevelBitmap && !MapBytes(shown.width(), shown.height(), bytes)) return kPictureTooLarge;
  return kPictureOk;
}

// Asks the reader for the picture at a reduced size when the caller wants
// one and the decoder makes it itself: libjpeg decodes at 1/2, 1/4 or 1/8
// of the size. Qt's other decoders that take a scaled size decode the whole
// picture and scale it at 32 bits a pixel, far more memory than the picture
// at its own depth: the caller reduces those.
bool AskForReduction(QImageReader& reader, QSize size, int maxSide, bool canReduce) {
  if (maxSide <= 0 || !size.isValid() || std::max(size.width(), size.height()) <= maxSide || !canReduce)
    return false;
  const double scale = static_cast<double>(maxSide) / std::max(size.width(), size.height());
  reader.setScaledSize(QSize(std::max(1, static_cast<int>(size.width() * scale + 0.5)),
                             std::max(1, static_cast<int>(size.height() * scale + 0.5))));
  return true;
}

int ReadFailure(const QImageReader& reader, const SourceFile& source, const QByteArray& format) {
  switch (reader.error()) {
    case QImageReader::FileNotFoundError:
    case QImageReader::DeviceError: return kPictureNotFound;
    case QImageReader::UnsupportedFormatError: return kPictureWrongType;
    default: break;
  }
  if (IsUnsupportedKind(source, format)) return kPictureNotSupported;
  // A known size has passed the check, and Qt's limit is out of its way:
  // the data are at fault.
  return kPictureBadData;
}

}  // namespace

int OpenPictureFile(const char* path, UniqueFd& fd, std::int64_t& size) {
  UniqueFd opened(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!opened.valid()) return SourceOpenResult(errno);
  struct stat st {};
  if (::fstat(opened.get(), &st) != 0 || !S_ISREG(st.st_mode)) return kPictureNotAFile;
  const int flags = ::fcntl(opened.get(), F_GETFL);
  if (flags < 0 || ::fcntl(opened.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return kPictureNotFound;
  size = st.st_size;
  fd = std::move(opened);
  return kPictureOk;
}

void PrepareDecoders() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Qt 6.4 counts every picture at 32 bits a pixel against this limit,
    // before its decoder has said what depth it gives. ReadPicture checks
    // each picture at its real depth; this only has to admit everything
    // that check admits: a one-bit picture of the decode limit, counted at
    // 32 bits a pixel.
    QImageReader::setAllocationLimit(static_cast<int>(kMaxDecodeMegabytes * 32));
  });
}

int ReadPicture(const char* path, QImage& image, int minimumBitsPerPixel) {
  DecodeRequest request;
  request.minimumBitsPerPixel = minimumBitsPerPixel;
  return ReadPicture(path, image, request, nullptr);
}

int ReadPicture(const char* path, QImage& image, const DecodeRequest& request, DecodeInfo* info) {
  PrepareDecoders();
  if (path == nullptr || path[0] == '\0') return kPictureNotFound;
  QFile file;
  SourceFile source;
  if (const int code = OpenSource(path, file, source); code != kPictureOk) return code;

  // ---- Probe ----
  std::optional<SplicedFile> spliced;  // outlives the reader that reads it
  QImageReader reader(&file);
  reader.setAutoTransform(true);
  const QByteArray format = reader.format();
  if (format.isEmpty()) {
    return reader.error() == QImageReader::DeviceError ? kPictureNotFound : kPictureWrongType;
  }
  Probe probe;
  if (format == "png") {
    probe.key = ProbePngKey(source);
    // Compressed text is left out before the decoder sees the file.
    std::vector<ByteRange> kept = PngKeptRanges(source, false);
    if (!kept.empty() && !probe.key.present) {
      spliced.emplace(source.fd, std::move(kept));
      if (!spliced->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return kPictureNotFound;
      reader.setDevice(&*spliced);
      reader.setFormat("png");
      reader.setAutoTransform(true);
    }
  }
  if (const int code = ProbeSize(source, reader, format, probe); code != kPictureOk) return code;
  const QSize size = probe.size;
  const bool swapsSides = (reader.transformation() & QImageIOHandler::TransformationRotate90) != 0;
  const QSize shown = size.isValid() && swapsSides ? size.transposed() : size;
  if (info != nullptr) {
    info->sourceSize = shown;
    info->reduced = false;
  }
  if (const int code = CheckSize(probe, request, shown); code != kPictureOk) return code;
  const bool canReduce = format == "jpeg" && reader.supportsOption(QImageIOHandler::ScaledSize);
  if (info != nullptr) info->canReduce = canReduce;
  const bool reduced = AskForReduction(reader, size, request.maxSide, canReduce);

  // ---- Decode ----
  if (format == "png" && probe.key.present) {
    std::vector<ByteRange> kept = PngKeptRanges(source, true);
    if (kept.empty()) kept.push_back({0, source.size});  // cut before its tRNS ends: the decoder says so
    SplicedFile withoutKey(source.fd, std::move(kept));
    if (!withoutKey.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return kPictureNotFound;
    QImage keyed;
    if (const int code = DecodePngWithoutKey(withoutKey, keyed); code != kPictureOk) return code;
    MendPngKey(keyed, probe.key);
    image = std::move(keyed);
    return kPictureOk;
  }
  // Into zero-filled memory of the announced size and format (the caller's,
  // for 32-bit pictures it asked for), which Qt's decoders write into when
  // size and format match. An RLE BMP is decoded over an index none of its
  // pixels can have, so that one decoding shows which pixels it never wrote.
  const BmpLayout& bmp = probe.bmp;
  const QImage::Format pixelFormat = probe.format;
  const bool plainPbm = format == "pbm" && size.isValid() && source.head.size() >= 2 &&
                        source.head[0] == 'P' && source.head[1] == '1';
  const bool banded = format == "bmp" && bmp.valid && (bmp.compression == 0 || bmp.compression == 3) &&
                      static_cast<std::int64_t>(bmp.width) * bmp.height > kQtBmpMaxPixels;
  const bool rle = format == "bmp" && bmp.valid && (bmp.compression == 1 || bmp.compression == 2);
  const int rleFill = rle && pixelFormat == QImage::Format_Indexed8 ? BmpUnusedIndex(source, bmp) : -1;
  QImage decoded;
  // The GIF and ILBM decoders always make pictures of their own.
  if (!reduced && !banded && !plainPbm && size.isValid() && pixelFormat != QImage::Format_Invalid &&
      format != "gif" && !IsIlbmFormat(format)) {
    if (request.target && IsThirtyTwoBit(pixelFormat) && pixelFormat != QImage::Format_ARGB32_Premultiplied) {
      decoded = request.target(size, pixelFormat);
    }
    if (decoded.isNull()) decoded = ZeroedImage(size, pixelFormat, std::max(rleFill, 0));
    if (decoded.isNull()) return kPictureNoMemory;
  }
  const uchar* ownMemory = decoded.isNull() ? nullptr : decoded.constBits();
  if (banded || plainPbm) {
    const int code =
        banded ? DecodeBmpInBands(source, bmp, request, decoded) : DecodePlainPbm(source, size, decoded);
    if (code != kPictureOk) return code;
    ownMemory = decoded.constBits();
  } else if (!reader.read(&decoded)) {
    return ReadFailure(reader, source, format);
  }
  // The decoder keeps a reference to what it returned (GIF): let it go, so
  // that the mends below change the picture in place instead of a copy.
  reader.setDevice(nullptr);
  if (decoded.isNull() || decoded.width() <= 0 || decoded.height() <= 0) return kPictureBadData;
  // A picture whose size no header announced is checked now, at its depth.
  Probe known;
  known.size = decoded.size();
  known.bits = decoded.depth();
  if (CheckSize(known, request, decoded.size()) != kPictureOk) return kPictureTooLarge;

  // ---- Mend ----
  if (format == "bmp") {
    const int code = MendBmpGaps(decoded, bmp, rleFill, decoded.constBits() == ownMemory, file, format);
    if (code != kPictureOk) return code;
  }
  // PNG and JPEG decoders deliver every pixel or fail (libjpeg makes up the
  // rest of a cut file itself), so the big photos and scans skip the pass.
  const bool mayHoldGaps =
      format == "gif" || (decoded.constBits() == ownMemory && format != "png" && format != "jpeg");
  if (mayHoldGaps && !request.zeroAlphaMarksGaps && !MendRgb32Gaps(decoded)) return kPictureNoMemory;

  if (info != nullptr) {
    info->reduced = reduced && std::max(decoded.width(), decoded.height()) <= request.maxSide;
    if (!size.isValid()) info->sourceSize = decoded.size();
  }
  image = std::move(decoded);
  return kPictureOk;
}

}  // namespace quillform
