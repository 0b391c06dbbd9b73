// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/PictureResult.h"

#include <QCoreApplication>

#include <cerrno>

namespace quillform {

// Turns failures into the program's result codes, and the codes into sentences. An errno goes
// through the general table here, or first through DestinationOpenResult when opening the
// destination failed. The resulting code then goes to PictureResultText for the English sentence,
// which PictureResultMessage uses as its key for the translated one. Nothing is kept between
// calls, and errno comes in as an argument, so a caller must take it before another call
// overwrites it.
int PictureResultFromErrno(int error) noexcept {
  switch (error) {
    case 0: return kPictureOk;
    case ENOMEM: return kPictureNoMemory;
    case EBUSY:
    case ETXTBSY: return kPictureObjectInUse;
    case EEXIST: return kPictureObjectExists;
    // Part of the path is there but is not a folder, which is reported like a folder that is
    // missing.
    case ENOTDIR: return kPictureDirNotFound;
    case ENOENT: return kPictureNotFound;
    case EFBIG: return kPictureTooLarge;
    case ENAMETOOLONG: return kPictureBadName;
    case EISDIR: return kPictureDestinationIsFolder;
    case EINVAL: return kPictureWrongType;
    case EROFS: return kPictureWriteProtectedDisk;
    case ENOSPC:
    case EDQUOT: return kPictureDiskFull;
    case EACCES:
    case EPERM: return kPictureWriteProtected;
    case ELOOP: return kPictureIsSoftLink;
    // EIO and every errno not listed end here, so a non-zero errno never comes back as kPictureOk.
    default: return kPictureIoError;
  }
}

// Catches the values that mean something else at open before the general table sees them: ENOENT
// gives 204 here instead of 205, and EINVAL 1003 instead of 212. The rest pass through, so EACCES
// still gives 223.
int DestinationOpenResult(int error) noexcept {
  switch (error) {
    case ENOENT: return kPictureDirNotFound;  // the name itself is created: a folder is missing
    case EISDIR: return kPictureDestinationIsFolder;
    case ENXIO:  // a FIFO without a reader, a device without its unit
    case EINVAL: return kPictureDestinationNotAFile;
    default: return PictureResultFromErrno(error);
  }
}

// Returns string literals, never null and not to be freed. QT_TRANSLATE_NOOP leaves the text as it
// is and only marks it for Qt's translation tools.
const char* PictureResultText(int code) noexcept {
  // English; PictureResultMessage gives the same text in the user's language.
  switch (code) {
    case kPictureOk: return QT_TRANSLATE_NOOP("PictureResult", "the picture was converted");
    case kPictureNoMemory: return QT_TRANSLATE_NOOP("PictureResult", "not enough memory");
    case kPictureObjectInUse: return QT_TRANSLATE_NOOP("PictureResult", "the destination is in use");
    case kPictureObjectExists: return QT_TRANSLATE_NOOP("PictureResult", "the destination already exists");
    case kPictureDirNotFound:
      return QT_TRANSLATE_NOOP("PictureResult", "a folder in the path does not exist");
    case kPictureNotFound:
      return QT_TRANSLATE_NOOP("PictureResult", "the picture file was not found or cannot be opened");
    case kPictureTooLarge: return QT_TRANSLATE_NOOP("PictureResult", "the picture is too large to be opened");
    case kPictureBadName: return QT_TRANSLATE_NOOP("PictureResult", "the file name is not valid");
    case kPictureWrongType:
      return QT_TRANSLATE_NOOP("PictureResult", "the file is not a picture of a known format");
    case kPictureWriteProtectedDisk: return QT_TRANSLATE_NOOP("PictureResult", "the disk is write-protected");
    case kPictureDiskFull: return QT_TRANSLATE_NOOP("PictureResult", "the disk is full");
    case kPictureWriteProtected: return QT_TRANSLATE_NOOP("PictureResult", "permission denied");
    case kPictureIsSoftLink: return QT_TRANSLATE_NOOP("PictureResult", "the destination is a symbolic link");
    case kPictureNotSupported:
      return QT_TRANSLATE_NOOP("PictureResult",
                               "the picture uses a variant of its format that cannot be read here");
    case kPictureIoError: return QT_TRANSLATE_NOOP("PictureResult", "input/output error");
    case kPictureNotAFile:
      return QT_TRANSLATE_NOOP("PictureResult", "the picture is not a plain file (a folder, FIFO or device)");
    case kPictureDestinationIsFolder:
      return QT_TRANSLATE_NOOP("PictureResult", "the destination is a folder");
    case kPictureDestinationNotAFile:
      return QT_TRANSLATE_NOOP("PictureResult",
                               "the destination is not a plain file (a FIFO, device or socket)");
    case kPictureBadData:
      return QT_TRANSLATE_NOOP("PictureResult", "the picture file is damaged or incomplete");
    // A new result code without its own case above ends up here.
    default: return QT_TRANSLATE_NOOP("PictureResult", "unknown error");
  }
}

std::string PictureResultMessage(int code) {
  // The context must stay the one used in the marks above, and a reworded sentence no longer
  // matches its old translation; without a match, translate returns the English.
  return QCoreApplication::translate("PictureResult", PictureResultText(code)).toStdString();
}

}  // namespace quillform
