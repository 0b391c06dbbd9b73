// SPDX-License-Identifier: GPL-3.0-or-later
// Result codes of the picture conversion. They keep the numbers of the
// file-error codes the program has always used (103, 205, 212, ...), and
// every errno from opening or writing the destination maps onto one of them,
// so a code means the same on every system.
#pragma once

#include <string>

namespace quillform {

inline constexpr int kPictureOk = 0;
inline constexpr int kPictureNoMemory = 103;      // a buffer could not be allocated
inline constexpr int kPictureObjectInUse = 202;   // EBUSY, ETXTBSY
inline constexpr int kPictureObjectExists = 203;  // EEXIST
inline constexpr int kPictureDirNotFound = 204;   // ENOTDIR; ENOENT when opening the destination
inline constexpr int kPictureNotFound = 205;      // missing or unopenable source, ENOENT
inline constexpr int kPictureTooLarge = 207;      // beyond the decode limit; EFBIG
inline constexpr int kPictureBadName = 210;       // ENAMETOOLONG; a "t:" name that is not one plain file name
inline constexpr int kPictureWrongType = 212;     // no decoder knows the file; EINVAL
inline constexpr int kPictureWriteProtectedDisk = 214;  // EROFS
inline constexpr int kPictureDiskFull = 221;            // ENOSPC, EDQUOT
inline constexpr int kPictureWriteProtected = 223;      // EACCES, EPERM
inline constexpr int kPictureIsSoftLink = 233;          // ELOOP: a symlink where none is followed
inline constexpr int kPictureNotSupported = 236;        // a known format, in a variant no decoder here reads
inline constexpr int kPictureIoError = 1000;            // EIO and every other errno
inline constexpr int kPictureNotAFile = 1001;           // the picture is a folder, FIFO, device or socket
inline constexpr int kPictureDestinationIsFolder = 1002;  // EISDIR
inline constexpr int kPictureDestinationNotAFile = 1003;  // the destination is a FIFO, device or socket:
                                                          // ENXIO, EINVAL from the "t:" regular-file check
inline constexpr int kPictureBadData = 2008;              // recognised, but the data are damaged or cut short

// The code for an errno from opening or writing the destination.
[[nodiscard]] int PictureResultFromErrno(int error) noexcept;

// The code for an errno from opening the destination by name: as above, but
// a missing folder on the way is kPictureDirNotFound, a folder is
// kPictureDestinationIsFolder and a FIFO or device kPictureDestinationNotAFile
// (ENXIO, or EINVAL from the regular-file check of "t:" names).
[[nodiscard]] int DestinationOpenResult(int error) noexcept;

// A short English sentence for a code.
[[nodiscard]] const char* PictureResultText(int code) noexcept;

// The same sentence for the user, in the user's language where the program
// has a translation (UTF-8).
[[nodiscard]] std::string PictureResultMessage(int code);

}  // namespace quillform
