// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes as a picture file to PictureToPpm, writing into a
// private scratch folder that is emptied after every input and removed at
// exit; nothing is written anywhere else.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <QImageReader>
#include <QSize>
#include <QString>

#include "picture/PictureToPpm.h"
#include "picture/TempDir.h"
#include "tests/support/ScratchDir.h"

namespace {

// Pictures the size of real pages are legal and merely slow: a few bytes of
// header can ask for hundreds of megabytes of output. The fuzzer looks for
// faults in the parsing, so its pictures are kept small.
constexpr qint64 kMaxFuzzPixels = qint64{1} << 22;

bool SmallEnough(const std::string& path) {
  const QSize size = QImageReader(QString::fromStdString(path)).size();
  return !size.isValid() || qint64{size.width()} * size.height() <= kMaxFuzzPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const quillform::test::ScratchDir
      scratch;  // "t:" inside; destroyed at exit, taking the folder with it
  const std::string input = scratch.File("input");
  std::FILE* file = std::fopen(input.c_str(), "wb");
  if (file == nullptr) return 0;
  const bool written = std::fwrite(data, 1, size, file) == size;
  std::fclose(file);
  if (written && SmallEnough(input)) (void)quillform::PictureToPpm(input.c_str(), "t:temp");
  std::remove(input.c_str());
  std::remove(quillform::ResolveTempName("t:temp").c_str());
  return 0;
}
