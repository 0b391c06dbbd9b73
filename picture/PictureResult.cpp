#include "picture/PictureResult.h"

#include <cerrno>

namespace quillform {

int PictureResultFromErrno(int error) noexcept {
  switch (error) {
    case 0: return kPictureOk;
    case ENOMEM: return kPictureNoMemory;
    case EBUSY:
    case ETXTBSY: return kPictureObjectInUse;
    case EEXIST: return kPictureObjectExists;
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
    default: return kPictureIoError;
  }
}

int DestinationOpenResult(int error) noexcept {
  switch (error) {
    case ENOENT: return kPictureDirNotFound;  // the name itself is created: a folder is missing
    case EISDIR: return kPictureDestinationIsFolder;
    case ENXIO:                               // a FIFO without a reader, a device without its unit
    case EINVAL: return kPictureDestinationNotAFile;
    default: return PictureResultFromErrno(error);
  }
}

const char* PictureResultText(int code) noexcept {
  switch (code) {
    case kPictureOk: return "the picture was converted";
    case kPictureNoMemory: return "not enough memory";
    case kPictureObjectInUse: return "the destination is in use";
    case kPictureObjectExists: return "the destination already exists";
    case kPictureDirNotFound: return "a folder in the path does not exist";
    case kPictureNotFound: return "the picture file was not found or cannot be opened";
    case kPictureTooLarge: return "the picture is too large to be opened";
    case kPictureBadName: return "the file name is not valid";
    case kPictureWrongType: return "the file is not a picture of a known format";
    case kPictureWriteProtectedDisk: return "the disk is write-protected";
    case kPictureDiskFull: return "the disk is full";
    case kPictureWriteProtected: return "permission denied";
    case kPictureIsSoftLink: return "the destination is a symbolic link";
    case kPictureNotSupported: return "the picture uses a variant of its format that cannot be read here";
    case kPictureIoError: return "input/output error";
    case kPictureNotAFile: return "the picture is not a plain file (a folder, FIFO or device)";
    case kPictureDestinationIsFolder: return "the destination is a folder";
    case kPictureDestinationNotAFile: return "the destination is not a plain file (a FIFO, device or socket)";
    case kPictureBadData: return "the picture file is damaged or incomplete";
    default: return "unknown error";
  }
}

}  // namespace quillform
