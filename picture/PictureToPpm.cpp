// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/PictureToPpm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>

#include <cerrno>
#include <cstdio>
#include <string>

#include "picture/Decoders.h"
#include "picture/PpmWriter.h"
#include "picture/TempDir.h"

namespace quillform {
namespace {

// An existing "t:" file, checked as OpenForReading checks it (the private
// folder, no symlink, a regular file), opened again for writing through its
// open descriptor, so that nothing between the check and the write can
// swap it. Returns -1 when that cannot be done; the caller then opens it
// the ordinary way.
int ReopenTempFileForWriting(const char* destination) {
  std::FILE* checked = OpenForReading(destination);
  if (checked == nullptr) return -1;
  const std::string self = "/proc/self/fd/" + std::to_string(::fileno(checked));
  const int fd = ::open(self.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  std::fclose(checked);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int PictureToPpm(const char* source, const char* destination, DecodedPictureHook* hook) {
  // Decode before opening the destination, so that a picture that cannot be
  // read leaves an earlier "t:temp" as it was.
  QImage image;
  // The PPM is the bitmap's way in: a picture the bitmap cannot hold is
  // refused before it is decoded.
  DecodeRequest request;
  request.twoLevelBitmap = true;
  DecodeInfo info;
  if (hook != nullptr)
    request.target = [hook](QSize size, QImage::Format format) { return hook->Target(size, format); };
  if (const int code = ReadPicture(source, image, request, &info); code != kPictureOk) return code;
  // Declared after image: tells the hook on every way out, while image lives.
  struct Written {
    DecodedPictureHook* hook;
    QImage& image;
    ~Written() {
      if (hook != nullptr) hook->Written(image);
    }
  } written{hook, image};
  if (hook != nullptr) hook->Decoded(image, info);

  const bool toStdout = destination == nullptr || destination[0] == '\0';
  int fd = STDOUT_FILENO;
  // An earlier "t:temp" is overwritten in place and cut to the new length at
  // the end, not emptied first: emptying throws its pages out of the cache
  // and makes the file system write the new one out at close.
  bool inPlace = false;
  if (toStdout) {
    std::fflush(stdout);  // whatever stdio holds goes out ahead of the picture
  } else {
    // "t:../x" names no file at all: a name refused, not a file of the wrong kind.
    if (IsTempName(destination) && destination[2] != '\0' && !IsValidTempFileName(destination)) {
      return kPictureBadName;
    }
    if (IsTempName(destination)) {
      fd = ReopenTempFileForWriting(destination);
      inPlace = fd >= 0;
    }
    if (!inPlace) {
      fd = OpenForWriting(destination);
      if (fd < 0) return DestinationOpenResult(errno);
    }
  }
  FdSink sink(fd);
  int code = WriteImageAsPpm(image, sink);
  if (inPlace) {
    // Whatever was written, nothing of the earlier picture stays behind it.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if ((end < 0 || ::ftruncate(fd, end) != 0) && code == kPictureOk) code = PictureResultFromErrno(errno);
  }
  // A failed close can be the first report of a failed write (NFS, quota).
  if (!toStdout && ::close(fd) != 0 && code == kPictureOk) code = PictureResultFromErrno(errno);
  return code;
}

}  // namespace quillform
