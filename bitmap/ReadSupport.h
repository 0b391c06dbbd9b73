// SPDX-License-Identifier: GPL-3.0-or-later
// Pieces the PNM and BMP readers share.
#pragma once

#include "bitmap/Bitmap.h"

#include <cstddef>
#include <cstdio>

namespace quillform {

// Holds a stdio stream's lock for one read, so the byte loops can use the
// unlocked getc without another thread's reads interleaving.
class StreamLock {
 public:
  explicit StreamLock(std::FILE* file) noexcept : file_(file) { flockfile(file_); }
  ~StreamLock() { funlockfile(file_); }
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;

 private:
  std::FILE* file_;
};

// Collects one row's pixels, left to right, into whole words, so the map is
// written once per word. Flush stores a partial last word (its unused bits
// white); the row's words must be zero beforehand.
class RowWriter {
 public:
  RowWriter(potrace_bitmap_t& bitmap, int y) noexcept
      : word_(bitmap.map + static_cast<std::ptrdiff_t>(y) * bitmap.dy) {}

  void Put(bool black) noexcept {
    if (black) bits_ |= mask_;
    mask_ >>= 1;
    if (mask_ == 0) {
      *word_++ = bits_;
      bits_ = 0;
      mask_ = kWordMsb;
    }
  }

  void Flush() noexcept {
    if (mask_ != kWordMsb) *word_ = bits_;
  }

 private:
  potrace_word* word_;
  potrace_word bits_ = 0;
  potrace_word mask_ = kWordMsb;
};

}  // namespace quillform
