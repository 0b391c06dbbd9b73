// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/EpsPageBox.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace quillform {

namespace {

// The comments that carry a box, as cairo writes them: in the header, and for
// the one page in its page setup.
constexpr std::string_view kBoxComments[] = {"%%BoundingBox:", "%%HiResBoundingBox:", "%%PageBoundingBox:"};
// The last comment before the page's drawing; nothing after it is looked at.
constexpr std::string_view kEndPageSetup = "%%EndPageSetup";

}  // namespace

EpsPageBox::EpsPageBox(int width, int height, Sink sink)
    : page_(" 0 0 " + std::to_string(width) + " " + std::to_string(height)), sink_(std::move(sink)) {}

bool EpsPageBox::EndLine() {
  // line_ holds the comment without its line feed.
  const std::string_view line = line_;
  bool ok = true;
  bool rewritten = false;
  for (const std::string_view comment : kBoxComments) {
    if (line.substr(0, comment.size()) == comment) {
      const std::string replaced = std::string(comment) + page_;
      ok = sink_(replaced.data(), replaced.size());
      rewritten = true;
      break;
    }
  }
  if (!rewritten) ok = sink_(line_.data(), line_.size());
  if (line == kEndPageSetup) done_ = true;
  line_.clear();
  collecting_ = false;
  return ok;
}

bool EpsPageBox::Write(const char* data, std::size_t size) {
  while (size > 0) {
    if (done_) return sink_(data, size);
    if (collecting_) {
      const void* found = std::memchr(data, '\n', size);
      if (found == nullptr) {
        line_.append(data, size);
        return true;
      }
      const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(found) - data);
      line_.append(data, length);
      if (!EndLine() || !sink_("\n", 1)) return false;
      data += length + 1;
      size -= length + 1;
      at_line_start_ = true;
      continue;
    }
    if (at_line_start_ && *data == '%') {
      collecting_ = true;
      continue;
    }
    // Any other line passes through up to and including its line feed.
    const void* found = std::memchr(data, '\n', size);
    const std::size_t length =
        found == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(found) - data) + 1;
    if (!sink_(data, length)) return false;
    at_line_start_ = found != nullptr;
    data += length;
    size -= length;
  }
  return true;
}

bool EpsPageBox::Finish() {
  return collecting_ ? EndLine() : true;
}

}  // namespace quillform
