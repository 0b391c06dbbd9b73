// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/PpmWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "picture/PictureResult.h"
#include "picture/Rows.h"
#include "util/Fd.h"

namespace quillform {

int FdSink::Write(const void* data, std::size_t size) {
  return WriteAll(fd_, data, size);
}

namespace {

using Byte = std::uint8_t;

// Gathers the header and the rows into writes of about kPpmWriteBatchBytes,
// so a picture of narrow rows is not one system call a row. A row longer
// than a batch is written on its own. A failed write does not stop the
// rest; the code of the last failed write is kept.
class BatchedOutput {
 public:
  explicit BatchedOutput(PpmSink& sink) : sink_(sink) {}

  [[nodiscard]] bool Allocate() {
    buffer_.reset(new (std::nothrow) Byte[kPpmWriteBatchBytes]);
    return buffer_ != nullptr;
  }
  // Room for size bytes in the batch, or nullptr when they do not fit one.
  Byte* Reserve(std::size_t size) {
    if (size > kPpmWriteBatchBytes) return nullptr;
    if (used_ + size > kPpmWriteBatchBytes) Flush();
    Byte* room = buffer_.get() + used_;
    used_ += size;
    return room;
  }
  void Put(const void* data, std::size_t size) {
    if (Byte* room = Reserve(size)) {
      std::memcpy(room, data, size);
      return;
    }
    Flush();
    Send(data, size);
  }
  void Flush() {
    if (used_ > 0) Send(buffer_.get(), used_);
    used_ = 0;
  }
  [[nodiscard]] int code() const noexcept { return code_; }

 private:
  void Send(const void* data, std::size_t size) {
    if (const int error = sink_.Write(data, size); error != 0) code_ = PictureResultFromErrno(error);
  }

  PpmSink& sink_;
  std::unique_ptr<Byte[]> buffer_;
  std::size_t used_ = 0;
  int code_ = kPictureOk;
};

}  // namespace

int WriteImageAsPpm(const QImage& image, PpmSink& sink) {
  char header[64];
  const int headerSize = std::snprintf(header, sizeof header, "P6\n%ld %ld\n255\n",
                                       static_cast<long>(image.width()), static_cast<long>(image.height()));
  const int width = image.width();
  const std::size_t rowSize = static_cast<std::size_t>(width) * 3;
  BatchedOutput out(sink);
  std::unique_ptr<Byte[]> row;
  if (rowSize > kPpmWriteBatchBytes) row.reset(new (std::nothrow) Byte[rowSize]);
  if (!out.Allocate() || (rowSize > kPpmWriteBatchBytes && row == nullptr)) {
    // The header alone, as far as it goes, then the lack of memory.
    (void)sink.Write(header, static_cast<std::size_t>(headerSize));
    return kPictureNoMemory;
  }
  out.Put(header, static_cast<std::size_t>(headerSize));

  RowSource rows(image);
  for (int y = 0; y < image.height(); ++y) {
    Byte* room = out.Reserve(rowSize);
    Byte* target = room != nullptr ? room : row.get();
    const Byte* done = rows.OverWhite(y, target);
    if (done != target) std::memcpy(target, done, rowSize);  // the picture's own row
    if (room == nullptr) out.Put(target, rowSize);
  }
  out.Flush();
  return out.code();
}

}  // namespace quillform
