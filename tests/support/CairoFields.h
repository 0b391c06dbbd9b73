// SPDX-License-Identifier: GPL-3.0-or-later
// Blanking what cairo varies by itself from one file to the next, so two
// exports of the same trace compare byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace quillform::test {

// Replaces what follows each `marker` up to the next `end` with "#", everywhere.
inline std::string BlankAfter(const std::string& text, std::string_view marker, char end) {
  std::string blanked;
  blanked.reserve(text.size());
  std::size_t kept = 0;  // text before this is in blanked already
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, kept)) {
    const std::size_t from = at + marker.size();
    const std::size_t to = text.find(end, from);
    if (to == std::string::npos) break;
    blanked.append(text, kept, from - kept);
    blanked += '#';
    kept = to;
  }
  blanked.append(text, kept, std::string::npos);
  return blanked;
}

// cairo 1.16 writes the time into PDF and EPS files: the dates are blanked.
// SVG files compare as they are (the page group's surface number, which
// cairo counts across the process, is written as 1).
inline std::string Blanked(std::string file) {
  file = BlankAfter(file, "/CreationDate (", ')');
  return BlankAfter(file, "%%CreationDate:", '\n');
}

}  // namespace quillform::test
