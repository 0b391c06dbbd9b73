// SPDX-License-Identifier: GPL-3.0-or-later
// A big trace's SVG is written in chunks (CutIntoChunks), each drawn by cairo
// on its own surface on its own thread into a document of its own; the file
// is the first chunk's document with the path elements of the others put
// after its own, in chunk order. These are the two steps around the drawing:
// taking a document apart, and running the chunks on several threads while
// their documents are handed on in order.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillform {

// A one-page document of cairo's SVG surface: everything up to and including
// the line that opens the page's group, what the page draws (its path
// elements), and the closing of the group and the document.
struct SvgPageParts {
  std::string_view head;
  std::string_view body;
  std::string_view tail;
};

// The parts of `document`, or nothing when it has no page group with a close
// after it.
[[nodiscard]] std::optional<SvgPageParts> SplitSvgPage(std::string_view document);

// One chunk's drawing: its document and whether cairo succeeded.
struct ChunkDocument {
  std::string bytes;
  bool ok = false;
};

// Calls draw(k) for every chunk k of `count` on up to `threads` threads (the
// usable cores when 0 or less; the calling thread alone when 1), and take(k,
// document) on the calling thread in chunk order, each as soon as its
// document and those before it are done. At most `ahead` documents (at least
// one more than the threads) wait to be taken, so the memory held stays a
// few chunks' worth. The first false from take stops it: chunks not begun
// are not drawn. Returns whether every take returned true.
bool DrawChunksInOrder(std::size_t count, int threads, std::size_t ahead,
                       const std::function<ChunkDocument(std::size_t)>& draw,
                       const std::function<bool(std::size_t, ChunkDocument&)>& take);

}  // namespace quillform
