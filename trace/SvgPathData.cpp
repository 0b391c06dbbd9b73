// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/SvgPathData.h"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "trace/Hundredths.h"

namespace quillform {

namespace {

constexpr char kMarker[] = " d=\"";
constexpr std::size_t kMarkerSize = sizeof kMarker - 1;
// Cairo numbers its surfaces by a counter of the whole process, so the page's
// group would be "surface1" in one program and "surface54" in the next; the
// first group's number, which nothing refers to, is always written as 1.
constexpr char kPageGroup[] = "<g id=\"surface";
constexpr std::size_t kPageGroupSize = sizeof kPageGroup - 1;
constexpr std::size_t kFlushBytes = std::size_t{64} << 10;
// Written after each path's data, which is in hundredths of a unit.
constexpr char kScale[] = " transform=\"scale(.01)\"";

bool IsCommand(char c) {
  return (c >= 'A' && c <= 'Z' && c != 'E') || (c >= 'a' && c <= 'z' && c != 'e');
}

int Arguments(char command) {
  switch (command) {
    case 'M':
    case 'L': return 2;
    case 'C': return 6;
    default: return 0;
  }
}

// The number in `token` in hundredths, rounded as llround(value * 100) rounds
// the double nearest to it. Cairo's numbers (at most six decimals, well
// under a billion) are read digit by digit: their hundredths times 10^4 are
// whole, so the double's error never reaches a rounding boundary unless the
// number lies exactly halfway, which goes the way of the double as well.
bool ReadHundredths(const std::string& token, std::int64_t& hundredths) {
  constexpr std::size_t kMaxWholeDigits = 9;
  constexpr int kDecimals = 6;
  constexpr std::int64_t kMillionthsPerHundredth = 10000;
  const char* p = token.data();
  const char* const end = p + token.size();
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  std::int64_t millionths = 0;
  const char* const whole = p;
  for (; p != end && *p >= '0' && *p <= '9'; ++p) millionths = millionths * 10 + (*p - '0');
  bool plain = p != whole && static_cast<std::size_t>(p - whole) <= kMaxWholeDigits;
  int decimals = 0;
  if (plain && p != end && *p == '.') {
    for (++p; p != end && *p >= '0' && *p <= '9' && decimals < kDecimals; ++p, ++decimals)
      millionths = millionths * 10 + (*p - '0');
  }
  plain = plain && p == end;
  if (plain) {
    for (; decimals < kDecimals; ++decimals) millionths *= 10;
    const std::int64_t rest = millionths % kMillionthsPerHundredth;
    if (rest * 2 != kMillionthsPerHundredth) {
      const std::int64_t rounded =
          millionths / kMillionthsPerHundredth + (rest * 2 > kMillionthsPerHundredth ? 1 : 0);
      hundredths = negative ? -rounded : rounded;
      return true;
    }
  }
  double value = 0.0;
  const auto [stop, error] = std::from_chars(token.data(), end, value);
  (void)stop;
  if (error != std::errc()) return false;
  hundredths = std::llround(value * 100.0);
  return true;
}

}  // namespace

SvgPathData::SvgPathData(Sink sink) : sink_(std::move(sink)) {}

bool SvgPathData::Flush() {
  if (out_.empty()) return true;
  const bool ok = sink_(out_.data(), out_.size());
  out_.clear();
  return ok;
}

bool SvgPathData::Write(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (!in_data_) {
      if (page_id_ == PageId::kDigits) {
        if (c >= '0' && c <= '9') continue;
        out_ += '1';
        page_id_ = PageId::kDone;
      }
      out_ += c;
      if (page_id_ == PageId::kLooking) {
        group_matched_ = c == kPageGroup[group_matched_] ? group_matched_ + 1 : (c == kPageGroup[0] ? 1 : 0);
        if (group_matched_ == kPageGroupSize) page_id_ = PageId::kDigits;
      }
      matched_ = c == kMarker[matched_] ? matched_ + 1 : (c == kMarker[0] ? 1 : 0);
      if (matched_ == kMarkerSize) {
        matched_ = 0;
        in_data_ = true;
        command_ = written_ = 0;
        count_ = 0;
        x_ = y_ = start_x_ = start_y_ = 0;
        after_number_ = closing_ = false;
      }
      continue;
    }
    if (c == '"') {
      EndToken();
      if (closing_) Command('z');
      closing_ = false;
      in_data_ = false;
      out_ += c;
      out_ += kScale;
    } else if (IsCommand(c)) {
      EndToken();
      command_ = static_cast<char>(c & ~0x20);  // cairo writes absolute commands only
      count_ = 0;
      if (command_ == 'Z') Apply('Z');
    } else if ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+') {
      token_ += c;
    } else if (c == '-') {
      if (!token_.empty() && token_.back() != 'e' && token_.back() != 'E') EndToken();
      token_ += c;
    } else {
      EndToken();  // a space or a comma
    }
  }
  return out_.size() < kFlushBytes || Flush();
}

bool SvgPathData::Finish() {
  EndToken();
  return Flush();
}

void SvgPathData::EndToken() {
  if (token_.empty()) return;
  const int need = Arguments(command_);
  std::int64_t hundredths = 0;
  const bool read = need != 0 && ReadHundredths(token_, hundredths);
  token_.clear();
  if (!read) return;
  args_[count_++] = hundredths;
  if (count_ < need) return;
  count_ = 0;
  Apply(command_);
  if (command_ == 'M') command_ = 'L';  // further pairs after a move are lines
}

void SvgPathData::Apply(char command) {
  if (closing_) {
    // The line back to the start ends its sub-path: a close draws it.
    closing_ = false;
    if (command == 'M' || command == 'Z') {
      if (command == 'M') {
        Command('z');
        x_ = start_x_;
        y_ = start_y_;
      }
    } else {
      Line(start_x_, start_y_);
    }
  }
  switch (command) {
    case 'M':
      Command('m');
      Number(args_[0] - x_);
      Number(args_[1] - y_);
      x_ = start_x_ = args_[0];
      y_ = start_y_ = args_[1];
      written_ = 'l';  // what bare numbers after a move continue
      break;
    case 'L':
      if (args_[0] == start_x_ && args_[1] == start_y_) {
        closing_ = true;  // written once it is known what follows
      } else {
        Line(args_[0], args_[1]);
      }
      break;
    case 'C':
      Command('c');
      for (int k = 0; k < 6; k += 2) {
        Number(args_[k] - x_);
        Number(args_[k + 1] - y_);
      }
      x_ = args_[4];
      y_ = args_[5];
      break;
    case 'Z':
      Command('z');
      x_ = start_x_;
      y_ = start_y_;
      break;
    default: break;
  }
}

void SvgPathData::Line(std::int64_t x, std::int64_t y) {
  // Straight lines along an axis, as many of potrace's corners are, need
  // one number.
  if (y == y_) {
    Command('h');
    Number(x - x_);
  } else if (x == x_) {
    Command('v');
    Number(y - y_);
  } else {
    Command('l');
    Number(x - x_);
    Number(y - y_);
  }
  x_ = x;
  y_ = y;
}

void SvgPathData::Command(char command) {
  if (command == written_ && command != 'm' && command != 'z') return;
  out_ += command;
  written_ = command;
  after_number_ = false;
}

void SvgPathData::Number(std::int64_t hundredths) {
  // A separator only where the reader could not tell the numbers apart: a
  // minus sign starts a new number.
  if (after_number_ && hundredths >= 0) out_ += ' ';
  char text[kHundredthsChars];
  out_.append(text, static_cast<std::size_t>(std::to_chars(text, text + sizeof text, hundredths).ptr - text));
  after_number_ = true;
}

}  // namespace quillform
