// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/VectorExport.h"

#include "trace/AtomicFile.h"
#include "trace/Cairo.h"
#include "trace/ColourTrace.h"
#include "trace/DrawCurves.h"
#include "trace/EpsPageBody.h"
#include "trace/EpsPageBox.h"
#include "trace/Potrace.h"
#include "trace/SvgChunks.h"
#include "trace/SvgPathData.h"
#include "util/Bands.h"
#include "util/Translations.h"

#include <QCoreApplication>

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo-svg.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <vector>

namespace quillform {

namespace {

// Where a surface's bytes go: the file, or a chunk's document in memory.
using ByteSink = std::function<bool(const char* data, std::size_t size)>;

cairo_status_t WriteToSink(void* closure, const unsigned char* data, unsigned int length) {
  const auto* sink = static_cast<const ByteSink*>(closure);
  return (*sink)(reinterpret_cast<const char*>(data), length) ? CAIRO_STATUS_SUCCESS
                                                              : CAIRO_STATUS_WRITE_ERROR;
}

// What drawing a file's contents came to.
struct Drawn {
  bool drawn = false;  // there was a trace to draw
  cairo_status_t status = CAIRO_STATUS_SUCCESS;
  bool joined = true;  // the chunks of an SVG fitted together
};

// Lets `draw` put the outlines on a fresh surface of the format whose bytes go
// to `sink` (through the format's rewriting), and finishes the surface.
Drawn DrawOnSurface(VectorFormat format, const ByteSink& sink, int width, int height,
                    const std::function<bool(cairo_t*)>& draw) {
  EpsPageBody body(sink);
  EpsPageBox box(width, height,
                 [&body](const char* data, std::size_t size) { return body.Write(data, size); });
  SvgPathData paths(sink);
  const ByteSink to_box = [&box](const char* data, std::size_t size) { return box.Write(data, size); };
  const ByteSink to_paths = [&paths](const char* data, std::size_t size) { return paths.Write(data, size); };
  const double w = width;
  const double h = height;
  Drawn result;
  {
    CairoSurfacePtr surface;
    switch (format) {
      case VectorFormat::Pdf:
        surface.reset(cairo_pdf_surface_create_for_stream(WriteToSink, const_cast<ByteSink*>(&sink), w, h));
        break;
      case VectorFormat::Svg:
        surface.reset(
            cairo_svg_surface_create_for_stream(WriteToSink, const_cast<ByteSink*>(&to_paths), w, h));
        break;
      case VectorFormat::Eps:
        surface.reset(cairo_ps_surface_create_for_stream(WriteToSink, const_cast<ByteSink*>(&to_box), w, h));
        // Before anything is drawn, or cairo writes plain PostScript.
        cairo_ps_surface_set_eps(surface.get(), 1);
        break;
    }
    CairoContextPtr context(cairo_create(surface.get()));
    result.status = cairo_status(context.get());
    if (result.status == CAIRO_STATUS_SUCCESS) {
      result.drawn = draw(context.get());
      result.status = cairo_status(context.get());
    }
    // Finishing writes the rest of the file; errors of the writing show only now.
    cairo_surface_finish(surface.get());
    if (result.status == CAIRO_STATUS_SUCCESS) result.status = cairo_surface_status(surface.get());
  }
  if (format == VectorFormat::Eps) (void)(box.Finish() && body.Finish());
  if (format == VectorFormat::Svg) (void)paths.Finish();
  return result;
}

// The SVG of a complete trace cut into chunks (more than one): each chunk is
// drawn on a surface of its own, on up to `threads` threads, and the file is
// the first chunk's document with the path elements of the others after its
// own, in chunk order.
Drawn DrawSvgChunks(const ByteSink& sink, int width, int height, const std::vector<PathRange>& chunks,
                    int trace_height, int scale, int threads) {
  Drawn result;
  result.drawn = true;
  // Each drawing thread sets its own chunk's; read once the chunk is handed on.
  std::vector<cairo_status_t> statuses(chunks.size(), CAIRO_STATUS_SUCCESS);
  const auto draw = [&](std::size_t k) {
    ChunkDocument document;
    const ByteSink to_memory = [&document](const char* data, std::size_t size) {
      try {
        document.bytes.append(data, size);
        return true;
      } catch (const std::bad_alloc&) {
        return false;
      }
    };
    statuses[k] = DrawOnSurface(VectorFormat::Svg, to_memory, width, height, [&](cairo_t* context) {
                    DrawCurvesScaled(context, chunks[k], trace_height, scale);
                    return true;
                  }).status;
    document.ok = statuses[k] == CAIRO_STATUS_SUCCESS;
    return document;
  };
  // The first chunk's head starts the file and its tail ends it; every
  // other chunk's page must have the same.
  std::string head;
  std::string tail;
  const auto take = [&](std::size_t k, ChunkDocument& document) {
    if (!document.ok) {
      result.status = statuses[k];
      return false;
    }
    const std::optional<SvgPageParts> parts = SplitSvgPage(document.bytes);
    if (!parts) return result.joined = false;
    if (k == 0) {
      head = parts->head;
      tail = parts->tail;
      if (!sink(head.data(), head.size())) return false;
    } else if (parts->head != head || parts->tail != tail) {
      // Anything but the drawing that differed would be lost in the join.
      return result.joined = false;
    }
    return sink(parts->body.data(), parts->body.size());
  };
  // Two documents waiting for each thread keep every thread busy while the
  // file is written.
  const std::size_t threads_used = static_cast<std::size_t>(threads > 0 ? threads : UsableCores());
  if (DrawChunksInOrder(chunks.size(), threads, 2 * threads_used, draw, take))
    (void)sink(tail.data(), tail.size());
  return result;
}

// A text of this file in the user's language (UTF-8).
std::string Tr(const char* text) {
  return QCoreApplication::translate("VectorExport", text).toStdString();
}

// The cause of a failed file operation as the user should read it.
std::string Cause(int error, const char* step, bool replacing) {
  switch (error) {
    case kNotRegularFile:
      return Tr(
          QT_TRANSLATE_NOOP("VectorExport", "that name belongs to a pipe, a device or a socket, not a file"));
    case kForeignLink:
      return Tr(QT_TRANSLATE_NOOP(
          "VectorExport",
          "that name is a symbolic link another user made in a shared folder, and it is not "
          "followed"));
    case kChangedWhileOpening:
      return Tr(QT_TRANSLATE_NOOP("VectorExport",
                                  "the file was replaced by another one while it was being opened"));
    case ENOENT: return Tr(QT_TRANSLATE_NOOP("VectorExport", "the folder does not exist"));
    case ENOTDIR:
      return Tr(QT_TRANSLATE_NOOP("VectorExport", "part of the folder's path is a file, not a folder"));
    case EACCES:
    case EPERM: return Tr(QT_TRANSLATE_NOOP("VectorExport", "permission denied"));
    case ENOSPC:
    case EDQUOT:
      // The old file stays until the new one is complete, so both need room.
      return replacing ? Tr(QT_TRANSLATE_NOOP(
                             "VectorExport",
                             "the disk is full (replacing a file needs room for the old and the new "
                             "one at the same time)"))
                       : Tr(QT_TRANSLATE_NOOP("VectorExport", "the disk is full"));
    case EROFS: return Tr(QT_TRANSLATE_NOOP("VectorExport", "the disk is read-only"));
    case EFBIG: return Tr(QT_TRANSLATE_NOOP("VectorExport", "the file would be too large"));
    case EISDIR: return Tr(QT_TRANSLATE_NOOP("VectorExport", "that name belongs to a folder"));
    case ENAMETOOLONG: return Tr(QT_TRANSLATE_NOOP("VectorExport", "the file name is too long"));
    case ELOOP: return Tr(QT_TRANSLATE_NOOP("VectorExport", "too many symbolic links"));
    default:
      return FillIn(Tr(QT_TRANSLATE_NOOP("VectorExport", "%1 failed: %2")), {step, std::strerror(error)});
  }
}

ExportResult Failure(const std::filesystem::path& path, const std::string& cause) {
  return ExportResult{false, FillIn(Tr(QT_TRANSLATE_NOOP("VectorExport", "Could not write \"%1\": %2.")),
                                    {path.string(), cause})};
}

ExportResult FileFailure(const std::filesystem::path& path, const AtomicFile& file) {
  // Written in place, the new contents wait elsewhere: the target's disk needs
  // room only for what they add.
  std::string cause = Cause(file.error(), file.failed_step(), file.replacing() && !file.in_place());
  // Only a file written in place can fail once its old bytes began to change.
  if (file.in_place() && std::strcmp(file.failed_step(), "replace") == 0)
    cause += Tr(
        QT_TRANSLATE_NOOP("VectorExport", " (the file was being rewritten in place and may be incomplete)"));
  return Failure(path, cause);
}

// Creates the temporary file, lets `contents` write into it, checks what
// came of it and replaces the target only when all is well.
ExportResult WriteFile(const std::filesystem::path& path, int width, int height,
                       const std::function<Drawn(const ByteSink&)>& contents) {
  if (path.empty()) return Failure(path, Tr(QT_TRANSLATE_NOOP("VectorExport", "no file name was given")));
  // Cairo would make a zero-sized page into a default paper size.
  if (width <= 0 || height <= 0)
    return Failure(path, Tr(QT_TRANSLATE_NOOP("VectorExport", "the picture has no pixels")));
  AtomicFile file;
  if (!file.Open(path)) return FileFailure(path, file);

  const Drawn drawn =
      contents([&file](const char* data, std::size_t size) { return file.Write(data, size); });

  if (file.error() != 0) {
    file.Abandon();
    return FileFailure(path, file);
  }
  if (drawn.status != CAIRO_STATUS_SUCCESS) {
    file.Abandon();
    return Failure(path, FillIn(Tr(QT_TRANSLATE_NOOP("VectorExport", "the drawing failed (%1)")),
                                {cairo_status_to_string(drawn.status)}));
  }
  if (!drawn.joined) {
    file.Abandon();
    return Failure(
        path, Tr(QT_TRANSLATE_NOOP("VectorExport", "the parts of the SVG drawing did not fit together")));
  }
  if (!drawn.drawn) {
    file.Abandon();
    return Failure(path, Tr(QT_TRANSLATE_NOOP("VectorExport", "the picture could not be traced")));
  }
  if (!file.Commit()) return FileFailure(path, file);
  return ExportResult{true, {}};
}

// A file of the format drawn by `draw` on one surface.
ExportResult WriteWith(VectorFormat format, const std::filesystem::path& path, int width, int height,
                       const std::function<bool(cairo_t*)>& draw) {
  return WriteFile(path, width, height,
                   [&](const ByteSink& sink) { return DrawOnSurface(format, sink, width, height, draw); });
}

// A file of the trace that `trace` makes (once the file is open) for a bitmap
// of trace_height rows, `scale` times the page's size. An SVG of a trace of
// more than one chunk is drawn chunk by chunk on up to `threads` threads; the
// bytes do not depend on their number.
ExportResult WriteTrace(VectorFormat format, const std::filesystem::path& path, int width, int height,
                        const std::function<const potrace_state_t*()>& trace, int trace_height, int scale,
                        int threads) {
  return WriteFile(path, width, height, [&](const ByteSink& sink) {
    const potrace_state_t* traced = trace();
    if (format == VectorFormat::Svg && IsCompleteTrace(traced)) {
      const std::vector<PathRange> chunks = CutIntoChunks(traced);
      if (chunks.size() > 1) return DrawSvgChunks(sink, width, height, chunks, trace_height, scale, threads);
    }
    return DrawOnSurface(format, sink, width, height, [&](cairo_t* context) {
      return DrawTraceScaled(context, traced, trace_height, scale);
    });
  });
}

}  // namespace

std::string_view FileSuffix(VectorFormat format) noexcept {
  switch (format) {
    case VectorFormat::Pdf: return "pdf";
    case VectorFormat::Svg: return "svg";
    case VectorFormat::Eps: return "eps";
  }
  return {};
}

ExportResult WriteVectorFile(VectorFormat format, const std::filesystem::path& path,
                             const potrace_bitmap_t& bitmap, const potrace_param_t& params) {
  return WriteVectorFile(format, path, bitmap, params, 1);
}

ExportResult WriteVectorFile(VectorFormat format, const std::filesystem::path& path,
                             const potrace_bitmap_t& bitmap, const potrace_param_t& params, int scale,
                             int threads) {
  PotraceStatePtr traced;
  return WriteTrace(
      format, path, bitmap.w / std::max(scale, 1), bitmap.h / std::max(scale, 1),
      [&] {
        traced = TraceBitmap(params, bitmap, threads);
        return traced.get();
      },
      bitmap.h, scale, threads);
}

ExportResult WriteVectorFile(VectorFormat format, const std::filesystem::path& path, int width, int height,
                             const potrace_state_t& trace, int threads) {
  const potrace_state_t* kept = &trace;
  return WriteTrace(
      format, path, width, height, [kept] { return kept; }, height, 1, threads);
}

ExportResult WriteVectorFile(VectorFormat format, const std::filesystem::path& path,
                             const ColourTrace& trace) {
  return WriteWith(format, path, trace.width, trace.height,
                   [&](cairo_t* context) { return DrawColourTrace(context, trace); });
}

namespace detail {

ExportResult WriteTraceAsVectorFile(VectorFormat format, const std::filesystem::path& path, int width,
                                    int height, const potrace_state_t* trace) {
  return WriteTrace(
      format, path, width, height, [trace] { return trace; }, height, 1, 0);
}

}  // namespace detail

}  // namespace quillform
