// SPDX-License-Identifier: GPL-3.0-or-later
// Cairo writes SVG path data with absolute coordinates of up to six decimals,
// every command letter spelt out and spaces around everything: three times the
// bytes the same outlines need. This filter passes cairo's SVG through and
// rewrites the data of every path (its d="..." attribute) in SVG's compact
// form: coordinates rounded to a hundredth of a unit (one unit is a point)
// and written as whole hundredths, the path scaled by a hundredth (a
// transform="scale(.01)" after its data), relative to the current point,
// lines along an axis by one number, a last line back to the start as a
// close, a command letter only where the command changes and no separator a
// reader does not need. Whole hundredths take 15 % fewer bytes than the same
// numbers with a decimal point, which most of them need. Each point is
// rounded on its own and the offsets are taken between rounded points, so no
// error adds up along a path. Every other byte is cairo's, but for the number
// of the page's group (cairo counts surfaces across the process), which is
// always 1. Cairo writes its fills' paths in the page's own units, with no
// transform of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace quillform {

class SvgPathData {
 public:
  // `sink` receives the bytes; false from it is passed back by Write and Finish.
  using Sink = std::function<bool(const char* data, std::size_t size)>;
  explicit SvgPathData(Sink sink);

  // Takes the next bytes of the file, in pieces of any size.
  bool Write(const char* data, std::size_t size);
  // Passes on what is still held back.
  bool Finish();

 private:
  bool Flush();
  void Number(std::int64_t hundredths);
  void Command(char command);
  void EndToken();
  void Apply(char command);
  void Line(std::int64_t x, std::int64_t y);

  Sink sink_;
  std::string out_;          // bytes waiting for the sink
  std::size_t matched_ = 0;  // characters of ` d="` seen so far outside a path
  bool in_data_ = false;
  std::string token_;  // a number being read
  char command_ = 0;   // cairo's current command (M, L, C, Z)
  char written_ = 0;   // the last command written: what a bare number continues
  std::int64_t args_[6] = {};
  int count_ = 0;                           // numbers of the current command read
  std::int64_t x_ = 0, y_ = 0;              // current point, in hundredths
  std::int64_t start_x_ = 0, start_y_ = 0;  // start of the sub-path
  bool after_number_ = false;               // the last thing written is a number
  enum class PageId { kLooking, kDigits, kDone };
  PageId page_id_ = PageId::kLooking;  // the page group's surface number: found, being read, written
  std::size_t group_matched_ = 0;      // characters of the page group's start seen so far
  bool closing_ = false;               // a line back to the start waits: a close if its sub-path ends there
};

}  // namespace quillform
