// SPDX-License-Identifier: GPL-3.0-or-later
// Small PNG files written byte by byte, whole or broken in the ways that make
// libpng speak: a bit depth IHDR does not allow (a warning, then an error),
// an IDAT cut short (an error), an ancillary chunk with a wrong CRC (a
// warning only; the picture still decodes).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace quillform::test {

inline std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xffffffffU;
  for (const char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320U & (0U - (crc & 1U)));
  }
  return ~crc;
}

inline void PutBe32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

// raw as a zlib stream of stored blocks (no compression), as IDAT holds it.
inline std::string ZlibStored(const std::string& raw) {
  std::string out("\x78\x01", 2);
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    out.push_back(at + n == raw.size() ? 1 : 0);
    out.push_back(static_cast<char>(n & 0xff));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(~n & 0xff));
    out.push_back(static_cast<char>((~n >> 8) & 0xff));
    out.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  std::uint32_t a = 1, b = 0;
  for (const char c : raw) {
    a = (a + static_cast<std::uint8_t>(c)) % 65521;
    b = (b + a) % 65521;
  }
  PutBe32(out, (b << 16) | a);
  return out;
}

inline std::string PngChunk(const std::string& type, const std::string& data) {
  std::string chunk;
  PutBe32(chunk, static_cast<std::uint32_t>(data.size()));
  const std::string body = type + data;
  chunk += body;
  PutBe32(chunk, Crc32(body));
  return chunk;
}

// A grey PNG of width x height at the given bit depth (8 for a real one), a
// ramp; extra chunks go before IDAT.
inline std::string GreyPng(int width, int height, int depth = 8, const std::string& extra = {}) {
  std::string ihdr;
  PutBe32(ihdr, static_cast<std::uint32_t>(width));
  PutBe32(ihdr, static_cast<std::uint32_t>(height));
  ihdr += std::string{static_cast<char>(depth), 0, 0, 0, 0};
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < width; ++x) raw.push_back(static_cast<char>((x * 255) / std::max(1, width - 1)));
  }
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + extra +
         PngChunk("IDAT", ZlibStored(raw)) + PngChunk("IEND", "");
}

// libpng: "Invalid bit depth in IHDR" (a warning), then "Invalid IHDR data".
inline std::string PngWithBadDepth() {
  return GreyPng(16, 16, 3);
}

// libpng: "Read Error": the file ends inside its IDAT.
inline std::string PngCutInIdat() {
  const std::string whole = GreyPng(64, 64);
  return whole.substr(0, whole.find("IDAT") + 20);
}

// libpng warns of the broken text chunk and decodes the picture.
inline std::string PngWithBadTextCrc() {
  std::string text = PngChunk("tEXt", std::string("Comment\0hello", 13));
  text[text.size() - 1] = static_cast<char>(text[text.size() - 1] ^ 0x55);
  return GreyPng(16, 16, 8, text);
}

}  // namespace quillform::test
