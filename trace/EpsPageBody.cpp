// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/EpsPageBody.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "trace/Hundredths.h"

namespace quillform {

namespace {

// Rewrites the page drawing of an EPS stream in one pass. Write gathers bytes into lines, and Line
// moves through header, body and tail. In the body, Token turns operands and operators into
// shorter text, which Deflate compresses and Ascii85 encodes; Emit batches the result for the sink
// together with the header and tail lines. Finish has to come last, because it alone hands over
// what is still buffered.
constexpr std::size_t kFlushBytes = std::size_t{64} << 10;
constexpr int kLineChars = 75;

// The whole token has to be a number: "12" is an operand, while "12a" counts as an operator.
bool ParseNumber(const std::string& token, double& value) {
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  return error == std::errc() && end == token.data() + token.size();
}

}  // namespace

EpsPageBody::EpsPageBody(Sink sink) : sink_(std::move(sink)) {}

// The zlib stream is still open here when the drawing was begun but never finished, so its memory
// is released now.
EpsPageBody::~EpsPageBody() {
  if (zip_open_) deflateEnd(&zip_);
}

// Once a sink call has failed, ok_ stays false, even if a later call succeeds.
bool EpsPageBody::Emit(const std::string& text) {
  out_ += text;
  if (out_.size() >= kFlushBytes) {
    ok_ = sink_(out_.data(), out_.size()) && ok_;
    out_.clear();
  }
  return ok_;
}

bool EpsPageBody::Write(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    line_ += data[i];
    if (data[i] != '\n') continue;
    Line(line_);
    line_.clear();
  }
  return ok_;
}

// The unterminated last line goes first, since it may itself be showpage or add to the drawing.
// The sink is served last because ending the drawing adds to out_.
bool EpsPageBody::Finish() {
  if (!line_.empty()) Line(line_);
  line_.clear();
  if (part_ == Part::kBody) {  // a page without showpage: end the drawing all the same
    Verbatim("");
    Deflate(true);
    part_ = Part::kTail;
  }
  if (!out_.empty()) ok_ = sink_(out_.data(), out_.size()) && ok_;
  out_.clear();
  return ok_;
}

bool EpsPageBody::Line(const std::string& line) {
  std::string bare = line;
  while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.pop_back();
  switch (part_) {
    case Part::kHeader:
      if (bare == "%%LanguageLevel: 2") return Emit("%%LanguageLevel: 3\n");
      // The two short operators are written ahead of the %%EndProlog line, so they are defined
      // before the drawing uses them.
      if (bare == "%%EndProlog") Emit("/v { rlineto } bind def\n/y { rcurveto } bind def\n");
      Emit(line);
      if (bare == "%%EndPageSetup") {
        zip_open_ = deflateInit(&zip_, Z_BEST_COMPRESSION) == Z_OK;
        if (!zip_open_) return ok_ = false;
        // The interpreter reads the encoded data that follows as a program and carries on with
        // plain text after its "~>" mark.
        Emit("currentfile /ASCII85Decode filter /FlateDecode filter cvx exec\n");
        part_ = Part::kBody;
      }
      return ok_;
    case Part::kBody: {
      if (bare == "showpage") {
        // Operands still waiting are written before the stream ends, and showpage itself stays
        // outside the compressed data.
        Verbatim("");
        Deflate(true);
        part_ = Part::kTail;
        return Emit(line);
      }
      if (bare.find('%') != std::string::npos) {  // a comment: the line as it is
        Verbatim("");
        text_ += bare + '\n';
        return ok_;
      }
      // Operands outlive the line, so an operator may stand on a later line than its numbers.
      std::size_t at = 0;
      while (at < bare.size()) {
        const std::size_t begin = bare.find_first_not_of(" \t", at);
        if (begin == std::string::npos) break;
        const std::size_t end = std::min(bare.find_first_of(" \t", begin), bare.size());
        Token(bare.substr(begin, end - begin));
        at = end;
      }
      if (text_.size() >= kFlushBytes) Deflate(false);
      return ok_;
    }
    case Part::kTail: return Emit(line);
  }
  return ok_;
}

void EpsPageBody::Token(const std::string& token) {
  double value = 0.0;
  if (ParseNumber(token, value)) {
    operands_.push_back(token);
    return;
  }
  std::vector<std::int64_t> p;
  for (const std::string& operand : operands_) {
    double v = 0.0;
    (void)ParseNumber(operand, v);
    p.push_back(std::llround(v * 100.0));
  }
  // A move stays absolute and sets the point later offsets start from. "10.126 20 m" becomes
  // "10.13 20 m", and "10.254 20 l" after it becomes ".12 0 v" (1025 - 1013 hundredths).
  if (token == "m" && p.size() == 2) {
    Number(p[0]);
    Number(p[1]);
    text_ += "m\n";
    x_ = start_x_ = p[0];
    y_ = start_y_ = p[1];
    has_point_ = true;
  } else if (token == "l" && p.size() == 2 && has_point_) {
    Number(p[0] - x_);
    Number(p[1] - y_);
    text_ += "v\n";
    x_ = p[0];
    y_ = p[1];
  } else if (token == "c" && p.size() == 6 && has_point_) {
    // All three points are offsets from the point where the curve starts, as rcurveto expects, so
    // x_ and y_ move only after the loop.
    for (std::size_t k = 0; k < 6; k += 2) {
      Number(p[k] - x_);
      Number(p[k + 1] - y_);
    }
    text_ += "y\n";
    x_ = p[4];
    y_ = p[5];
  } else {
    Verbatim(token);
    // Closing a path returns the current point to the start of the sub-path. After any other
    // operator the point counts as unknown, and lines and curves stay absolute until the next
    // move.
    if (token == "h") {
      x_ = start_x_;
      y_ = start_y_;
    } else {
      has_point_ = false;  // what else cairo draws with is written as it is
    }
    return;
  }
  operands_.clear();
}

void EpsPageBody::Verbatim(const std::string& op) {
  for (const std::string& operand : operands_) text_ += operand + ' ';
  operands_.clear();
  if (!op.empty()) text_ += op + '\n';
}

void EpsPageBody::Number(std::int64_t hundredths) {
  char text[kHundredthsChars];
  const std::size_t n = WriteHundredths(hundredths, text);
  text_.append(text, n);
  text_ += ' ';
}

bool EpsPageBody::Deflate(bool last) {
  if (!zip_open_) return ok_ = false;
  zip_.next_in = reinterpret_cast<Bytef*>(text_.data());
  zip_.avail_in = static_cast<uInt>(text_.size());
  unsigned char buffer[16384];
  int status = Z_OK;
  do {
    zip_.next_out = buffer;
    zip_.avail_out = sizeof buffer;
    status = deflate(&zip_, last ? Z_FINISH : Z_NO_FLUSH);
    if (status == Z_STREAM_ERROR) return ok_ = false;
    Ascii85(buffer, sizeof buffer - zip_.avail_out, false);
  } while (zip_.avail_out == 0 || (last && status != Z_STREAM_END));
  // The loop ends only when zlib leaves room in the buffer, so by now it has consumed all of
  // text_.
  text_.clear();
  if (last) {
    Ascii85(nullptr, 0, true);
    deflateEnd(&zip_);
    zip_open_ = false;
  }
  return ok_;
}

// group_ and column_ carry over between calls, so the pieces from Deflate form one continuous
// encoding.
void EpsPageBody::Ascii85(const unsigned char* data, std::size_t size, bool last) {
  std::string chars;
  auto put = [&](const char* five, int count) {
    for (int k = 0; k < count; ++k) {
      // No line of the data may start with '%': a reader of the comments
      // would take it for one.
      if (column_ == 0 && five[k] == '%') {
        chars += ' ';
        ++column_;
      }
      chars += five[k];
      if (++column_ == kLineChars) {
        chars += '\n';
        column_ = 0;
      }
    }
  };
  auto encode = [&](int count) {  // count bytes of group_, the rest zero
    std::uint32_t word = 0;
    for (int k = 0; k < 4; ++k) word = (word << 8) | (k < count ? group_[k] : 0U);
    // Only a full group of zeros may shorten to "z"; a single zero byte left at the end is written
    // "!!".
    if (count == 4 && word == 0) {
      put("z", 1);
      return;
    }
    char five[5];
    for (int k = 4; k >= 0; --k) {
      five[k] = static_cast<char>('!' + word % 85);
      word /= 85;
    }
    // A short group gives one character more than it has bytes: the lone byte 65 is padded to
    // 0x41000000 and gives "5l".
    put(five, count + 1);
  };
  for (std::size_t i = 0; i < size; ++i) {
    group_[grouped_++] = data[i];
    if (grouped_ == 4) {
      encode(4);
      grouped_ = 0;
    }
  }
  if (last) {
    if (grouped_ > 0) encode(grouped_);
    grouped_ = 0;
    chars += column_ == 0 ? "~>\n" : "\n~>\n";
    column_ = 0;
  }
  Emit(chars);
}

}  // namespace quillform
