// SPDX-License-Identifier: GPL-3.0-or-later
// Cairo's EPS output gives its bounding box as the extent of the ink, which
// makes a program that places the file by its box (a word processor, LaTeX,
// ghostscript's -dEPSCrop) crop the drawing to its ink and lose its place on the
// page; an empty drawing even gets a box of no area. This filter passes cairo's
// bytes through unchanged except for the box comments, which it rewrites to the
// whole page, 0 0 W H.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace quillform {

class EpsPageBox {
 public:
  // `sink` receives the bytes; false from it is passed back by Write and Finish.
  using Sink = std::function<bool(const char* data, std::size_t size)>;
  EpsPageBox(int width, int height, Sink sink);

  // Takes the next bytes of the file, in pieces of any size.
  bool Write(const char* data, std::size_t size);
  // Passes on a last line that had no line feed.
  bool Finish();

 private:
  bool EndLine();

  std::string page_;  // " 0 0 W H"
  Sink sink_;
  std::string line_;  // a comment line being collected
  bool at_line_start_ = true;
  bool collecting_ = false;  // inside a line that starts with '%'
  bool done_ = false;        // past the page setup: the rest passes as it is
};

}  // namespace quillform
