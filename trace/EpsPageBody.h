// SPDX-License-Identifier: GPL-3.0-or-later
// Cairo's EPS page is PostScript text: absolute coordinates with three
// decimals, every operand spelt out, uncompressed, six times the bytes the
// same outlines need. This filter takes cairo's EPS (after EpsPageBox) and
// writes the drawing of its page compactly: coordinates rounded to a
// hundredth of a point, lines and curves relative to the current point
// (rlineto and rcurveto under the short names v and y, defined in cairo's own
// dictionary beside its m, l and c), the whole drawing deflated and in
// ASCII85 between %%EndPageSetup and showpage, which needs PostScript level 3
// (the header says so). Each point is rounded on its own and the offsets are
// taken between rounded points, so no error adds up along a path. Everything
// else, the comments included, is cairo's. The drawing holds paths, fills
// and the operators around them (no text, so no strings); it is read token
// by token, and a line with a comment in it is kept as it is.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillform {

class EpsPageBody {
 public:
  // `sink` receives the bytes; false from it is passed back by Write and Finish.
  using Sink = std::function<bool(const char* data, std::size_t size)>;
  explicit EpsPageBody(Sink sink);
  ~EpsPageBody();
  EpsPageBody(const EpsPageBody&) = delete;
  EpsPageBody& operator=(const EpsPageBody&) = delete;

  // Takes the next bytes of the file, in pieces of any size.
  bool Write(const char* data, std::size_t size);
  // Passes on what is still held back.
  bool Finish();

 private:
  enum class Part { kHeader, kBody, kTail };
  bool Line(const std::string& line);
  void Token(const std::string& token);
  void Verbatim(const std::string& op);
  void Number(std::int64_t hundredths);
  bool Deflate(bool last);
  void Ascii85(const unsigned char* data, std::size_t size, bool last);
  bool Emit(const std::string& text);

  Sink sink_;
  bool ok_ = true;
  Part part_ = Part::kHeader;
  std::string line_;
  std::vector<std::string> operands_;                       // numbers waiting for their operator
  std::string text_;                                        // compact drawing waiting to be deflated
  std::string out_;                                         // bytes waiting for the sink
  std::int64_t x_ = 0, y_ = 0, start_x_ = 0, start_y_ = 0;  // in hundredths
  bool has_point_ = false;
  z_stream zip_{};
  bool zip_open_ = false;
  unsigned char group_[4] = {};
  int grouped_ = 0;
  int column_ = 0;
};

}  // namespace quillform
