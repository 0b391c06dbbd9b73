// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the traced outlines of a bitmap as a one-page PDF, SVG or EPS file of
// W x H points for a W x H pixel bitmap (one pixel, one point), the shapes filled
// opaque black on no background. The file's bytes are cairo's own.
#pragma once

#include <potracelib.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace quillform {

enum class VectorFormat { Pdf, Svg, Eps };

// "pdf", "svg" or "eps": the usual file name suffix, without the dot.
[[nodiscard]] std::string_view FileSuffix(VectorFormat format) noexcept;

struct ExportResult {
  bool ok = false;
  // Empty on success; otherwise one sentence for the user, naming the file and
  // the cause, e.g. "Could not write "/a/b.pdf": the folder does not exist."
  std::string message;

  explicit operator bool() const noexcept { return ok; }
};

// Traces `bitmap` afresh with `params` and writes the file at `path`. The file
// changes only once its new contents are complete: cairo writes into a new
// temporary file, which replaces `path` once cairo has finished without error
// and the data is on disk (or, for a file a rename would change, is then copied
// over it; see AtomicFile.h). On any failure before that (no such folder,
// permission denied, disk full, file too large, a trace that potrace could not
// finish, an error inside cairo) the temporary file is removed, an existing file
// at `path` is left exactly as it was, and the result says why. A symbolic link
// at `path` is followed and kept, but not one that another user planted in a
// shared sticky folder. An existing file keeps its owner, group and permission
// bits; a new one gets 0666 less the umask. A target that exists but is no
// regular file (a pipe, a device) is refused and left as it is. The EPS
// bounding box is the whole page, 0 0 W H, like the PDF and SVG pages; every
// other byte is cairo's.
[[nodiscard]] ExportResult WriteVectorFile(VectorFormat format, const std::filesystem::path& path,
                                           const potrace_bitmap_t& bitmap, const potrace_param_t& params);

// The same for a bitmap `scale` times the picture's size in each direction
// (an upscaled one, scale dividing its width and height): the page is
// width / scale x height / scale points and the outlines are drawn scaled
// back to it. The trace takes up to `threads` threads (TraceBitmap), and
// so does the drawing of an SVG of a big trace: it is cut into chunks of
// outlines with their holes (CutIntoChunks), each drawn by cairo on its own
// surface, and the file is the first chunk's document with the path elements
// of the others after its own, one path element per chunk. The cut depends on
// the trace alone, so the bytes do not depend on the number of threads, and a
// trace of one chunk writes one path element as always.
[[nodiscard]] ExportResult WriteVectorFile(VectorFormat format, const std::filesystem::path& path,
                                           const potrace_bitmap_t& bitmap, const potrace_param_t& params,
                                           int scale, int threads = 0);

// Writes a trace made earlier (say, the one behind the screen raster, while the
// bitmap and the parameters are unchanged) for a width x height pixel bitmap,
// with the same guarantees. Potrace is deterministic, so the file is byte for
// byte the one a fresh trace of that bitmap writes. A trace that potrace could
// not finish is refused and nothing is written. An SVG of a big trace is
// drawn in chunks on up to `threads` threads (the usable cores when 0 or
// less); its bytes do not depend on their number.
[[nodiscard]] ExportResult WriteVectorFile(VectorFormat format, const std::filesystem::path& path, int width,
                                           int height, const potrace_state_t& trace, int threads = 0);

struct ColourTrace;

// Writes a colour trace with the same guarantees: the page colour over the
// whole W x H page (nothing where the page is transparent), then each layer,
// bottom first, filled with its colour in RGB. A layer that potrace could not
// finish fails the export and nothing is written.
[[nodiscard]] ExportResult WriteVectorFile(VectorFormat format, const std::filesystem::path& path,
                                           const ColourTrace& trace);

namespace detail {

// The writing step alone, for a trace made elsewhere (tests hand-build one). A
// missing or incomplete trace fails like a failed trace and writes nothing.
[[nodiscard]] ExportResult WriteTraceAsVectorFile(VectorFormat format, const std::filesystem::path& path,
                                                  int width, int height, const potrace_state_t* trace);

}  // namespace detail

}  // namespace quillform
