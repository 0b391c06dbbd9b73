// SPDX-License-Identifier: GPL-3.0-or-later
// What the decoders print while a picture is decoded (Qt's image plugins
// through Qt's message handler, libpng's errors through its own route to
// standard error), caught on the thread that decodes, so that the caller
// can put it on the picture's own line instead of a line naming no file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quillform {

// Catches, from construction to destruction, every Qt message (but fatal
// ones) and every libpng error raised on this thread. Scopes nest: the
// innermost one catches. Messages on threads with no scope, and outside
// any, go where they went before (the previous Qt handler, standard error).
class DecoderMessages {
 public:
  DecoderMessages();
  ~DecoderMessages();
  DecoderMessages(const DecoderMessages&) = delete;
  DecoderMessages& operator=(const DecoderMessages&) = delete;

  // The first distinct lines caught, in order (a hostile file may repeat a
  // warning without end, so only these are kept).
  [[nodiscard]] const std::vector<std::string>& Lines() const noexcept { return lines_; }
  [[nodiscard]] bool empty() const noexcept { return lines_.empty(); }
  // The lines joined by "; ", with how many more there were; "" for none.
  [[nodiscard]] std::string Summary() const;

  // Used by the catching routes only.
  void Add(std::string line);

  static constexpr std::size_t kKeptLines = 4;

 private:
  DecoderMessages* outer_;
  std::vector<std::string> lines_;
  std::size_t more_ = 0;
};

}  // namespace quillform
