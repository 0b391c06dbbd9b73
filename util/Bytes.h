// SPDX-License-Identifier: GPL-3.0-or-later
// Reading little- and big-endian integers out of file bytes. The callers
// check that the bytes are there; these only assemble them.
#pragma once

#include <cstdint>

namespace quillform {

[[nodiscard]] inline unsigned Le16(const std::uint8_t* p) noexcept {
  return static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8);
}
[[nodiscard]] inline std::uint32_t Le32(const std::uint8_t* p) noexcept {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
[[nodiscard]] inline unsigned Be16(const std::uint8_t* p) noexcept {
  return (static_cast<unsigned>(p[0]) << 8) | static_cast<unsigned>(p[1]);
}
[[nodiscard]] inline std::uint32_t Be32(const std::uint8_t* p) noexcept {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

}  // namespace quillform
