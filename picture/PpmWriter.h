// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a decoded picture as the intermediate raw PPM ("P6", maxval 255,
// rows top-down, 3 bytes a pixel), composited over white. Separate from the
// file handling so the row logic can be tried on any QImage and any sink.
#pragma once

#include <QImage>

#include <cstddef>

namespace quillform {

// Where the PPM goes: Write returns 0 when all size bytes were written, or
// the errno of the failure.
class PpmSink {
 public:
  virtual ~PpmSink() = default;
  virtual int Write(const void* data, std::size_t size) = 0;
};

// Writes all of size to a file descriptor, across partial writes and signals.
class FdSink final : public PpmSink {
 public:
  explicit FdSink(int fd) noexcept : fd_(fd) {}
  int Write(const void* data, std::size_t size) override;

 private:
  int fd_;
};

// Writes are gathered to about this size.
inline constexpr std::size_t kPpmWriteBatchBytes = std::size_t{1} << 20;

// Writes the header, then the rows, in writes of about kPpmWriteBatchBytes
// (a longer row on its own): a sink must take chunks of any size. Pictures of depth 8 or
// less go the palette way (indices expanded through the colour table),
// deeper ones the red-green-blue way. A failed write does not stop the
// conversion: every later row is still expanded and written, and the code of
// the last failed write is returned (kPictureOk when all went well).
[[nodiscard]] int WriteImageAsPpm(const QImage& image, PpmSink& sink);

}  // namespace quillform
