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

// cairo 1.16 writes the time into PDF and EPS files, and numbers SVG
// surfaces by a process-wide counter: the dates and the surface ids (and the
// references to them) are blanked.
inline std::string Blanked(std::string file) {
  file = BlankAfter(file, "/CreationDate (", ')');
  file = BlankAfter(file, "%%CreationDate:", '\n');
  file = BlankAfter(file, "id=\"surface", '"');
  return BlankAfter(file, "xlink:href=\"#surface", '"');
}

}  // namespace quillform::test
