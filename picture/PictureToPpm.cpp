#include "picture/PictureToPpm.h"

#include <unistd.h>

#include <QImage>

#include <cerrno>
#include <cstdio>

#include "picture/Decoders.h"
#include "picture/PpmWriter.h"
#include "picture/TempDir.h"

namespace quillform {

int PictureToPpm(const char* source, const char* destination) {
  // Decode before opening the destination, so that a picture that cannot be
  // read leaves an earlier "t:temp" as it was.
  QImage image;
  if (const int code = ReadPicture(source, image, 0); code != kPictureOk) return code;

  const bool toStdout = destination == nullptr || destination[0] == '\0';
  int fd = STDOUT_FILENO;
  if (toStdout) {
    std::fflush(stdout);  // whatever stdio holds goes out ahead of the picture
  } else {
    fd = OpenForWriting(destination);
    if (fd < 0) return PictureResultFromErrno(errno);
  }
  FdSink sink(fd);
  int code = WriteImageAsPpm(image, sink);
  // A failed close can be the first report of a failed write (NFS, quota).
  if (!toStdout && ::close(fd) != 0 && code == kPictureOk) code = PictureResultFromErrno(errno);
  return code;
}

}  // namespace quillform
