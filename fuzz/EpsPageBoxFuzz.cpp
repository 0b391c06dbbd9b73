// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the EPS page-box filter as the PostScript stream it
// filters. The output must be the input with every box comment up to the end
// of the page setup rewritten to the page, whatever the pieces the stream
// comes in: whole, byte by byte, and in pieces sized by the bytes themselves.
// A sink that fails at some call must see that failure returned by the very
// Write or Finish that made the call, and by none before it.
#include "trace/EpsPageBox.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr int kWidth = 612;
constexpr int kHeight = 792;

// The filter's promise written out line by line, without its state machine.
std::string Expected(std::string_view in) {
  constexpr std::string_view kBoxes[] = {"%%BoundingBox:", "%%HiResBoundingBox:", "%%PageBoundingBox:"};
  const std::string page = " 0 0 " + std::to_string(kWidth) + " " + std::to_string(kHeight);
  std::string out;
  std::size_t at = 0;
  while (at < in.size()) {
    const std::size_t feed = in.find('\n', at);
    const std::string_view line = in.substr(at, feed == std::string_view::npos ? in.size() - at : feed - at);
    bool rewritten = false;
    for (const std::string_view box : kBoxes) {
      if (line.starts_with(box)) {
        out.append(box).append(page);
        rewritten = true;
        break;
      }
    }
    if (!rewritten) out.append(line);
    if (feed == std::string_view::npos) break;
    out.push_back('\n');
    at = feed + 1;
    if (line == "%%EndPageSetup") {
      out.append(in.substr(at));
      break;
    }
  }
  return out;
}

// Piece sizes: 0 whole, 1 byte by byte, 2 sized by the byte at the piece's start.
std::size_t PieceSize(int way, std::string_view rest) {
  if (way == 0) return rest.size();
  if (way == 1) return 1;
  return std::min<std::size_t>(rest.size(), static_cast<unsigned char>(rest[0]) % 13 + 1);
}

// Runs the filter with a sink that refuses its call number `fail_at` (none when
// negative); returns the output and the number of sink calls made.
std::string Filter(std::string_view in, int way, long fail_at, long& calls) {
  std::string out;
  calls = 0;
  bool refused = false;
  quillform::EpsPageBox box(kWidth, kHeight, [&](const char* data, std::size_t size) {
    Check(!refused);  // nothing is written after a refusal was passed back
    if (calls++ == fail_at) {
      refused = true;
      return false;
    }
    out.append(data, size);
    return true;
  });
  while (!in.empty()) {
    const std::size_t n = PieceSize(way, in);
    const bool ok = box.Write(in.data(), n);
    Check(ok == !refused);
    if (!ok) return out;
    in.remove_prefix(n);
  }
  const bool ok = box.Finish();
  Check(ok == !refused);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string expected = Expected(in);
  long calls = 0;
  for (int way = 0; way < 3; ++way) {
    Check(Filter(in, way, -1, calls) == expected);
    // Refuse one call, picked from the input, in one of the three ways.
    if (calls == 0 || way != static_cast<int>(size % 3)) continue;
    long ignored = 0;
    const long fail_at = static_cast<long>(size * 31 % static_cast<std::size_t>(calls));
    const std::string partial = Filter(in, way, fail_at, ignored);
    Check(expected.starts_with(partial));
  }
  return 0;
}
