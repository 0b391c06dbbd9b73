// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/VectorExport.h"

#include "trace/AtomicFile.h"
#include "trace/Cairo.h"
#include "trace/ColourTrace.h"
#include "trace/DrawCurves.h"
#include "trace/EpsPageBody.h"
#include "trace/EpsPageBox.h"
#include "trace/Potrace.h"
#include "trace/SvgPathData.h"
#include "util/Translations.h"

#include <QCoreApplication>

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo-svg.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace quillform {

namespace {

cairo_status_t WriteToFile(void* closure, const unsigned char* data, unsigned int length) {
  auto* file = static_cast<AtomicFile*>(closure);
  return file->Write(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

cairo_status_t WriteThroughPathData(void* closure, const unsigned char* data, unsigned int length) {
  auto* paths = static_cast<SvgPathData*>(closure);
  return paths->Write(reinterpret_cast<const char*>(data), length) ? CAIRO_STATUS_SUCCESS
                                                                   : CAIRO_STATUS_WRITE_ERROR;
}

cairo_status_t WriteThroughBox(void* closure, const unsigned char* data, unsigned int length) {
  auto* box = static_cast<EpsPageBox*>(closure);
  return box->Write(reinterpret_cast<const char*>(data), length) ? CAIRO_STATUS_SUCCESS
                                                                 : CAIRO_STATUS_WRITE_ERROR;
}

CairoSurfacePtr CreateSurface(VectorFormat format, AtomicFile& file, SvgPathData& paths, EpsPageBox& box,
                              double w, double h) {
  switch (format) {
    case VectorFormat::Pdf:
      return CairoSurfacePtr(cairo_pdf_surface_create_for_stream(WriteToFile, &file, w, h));
    case VectorFormat::Svg:
      return CairoSurfacePtr(cairo_svg_surface_create_for_stream(WriteThroughPathData, &paths, w, h));
    case VectorFormat::Eps: {
      CairoSurfacePtr surface(cairo_ps_surface_create_for_stream(WriteThroughBox, &box, w, h));
      // Before anything is drawn, or cairo writes plain PostScript.
      cairo_ps_surface_set_eps(surface.get(), 1);
      return surface;
    }
  }
  return CairoSurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_INVALID, 0, 0));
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

// Creates the temporary file, lets `draw` put the outlines on a fresh surface of
// the format, checks cairo's status and replaces the target only when all is well.
ExportResult WriteWith(VectorFormat format, const std::filesystem::path& path, int width, int height,
                       const std::function<bool(cairo_t*)>& draw) {
  if (path.empty()) return Failure(path, Tr(QT_TRANSLATE_NOOP("VectorExport", "no file name was given")));
  // Cairo would make a zero-sized page into a default paper size.
  if (width <= 0 || height <= 0)
    return Failure(path, Tr(QT_TRANSLATE_NOOP("VectorExport", "the picture has no pixels")));
  AtomicFile file;
  if (!file.Open(path)) return FileFailure(path, file);

  EpsPageBody body([&file](const char* data, std::size_t size) { return file.Write(data, size); });
  EpsPageBox box(width, height,
                 [&body](const char* data, std::size_t size) { return body.Write(data, size); });
  SvgPathData paths([&file](const char* data, std::size_t size) { return file.Write(data, size); });
  bool drawn = false;
  cairo_status_t status = CAIRO_STATUS_SUCCESS;
  {
    CairoSurfacePtr surface = CreateSurface(format, file, paths, box, width, height);
    CairoContextPtr context(cairo_create(surface.get()));
    status = cairo_status(context.get());
    if (status == CAIRO_STATUS_SUCCESS) {
      drawn = draw(context.get());
      status = cairo_status(context.get());
    }
    // Finishing writes the rest of the file; errors of the writing show only now.
    cairo_surface_finish(surface.get());
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface.get());
  }
  if (format == VectorFormat::Eps) (void)(box.Finish() && body.Finish());
  if (format == VectorFormat::Svg) (void)paths.Finish();

  if (file.error() != 0) {
    file.Abandon();
    return FileFailure(path, file);
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    file.Abandon();
    return Failure(path, FillIn(Tr(QT_TRANSLATE_NOOP("VectorExport", "the drawing failed (%1)")),
                                {cairo_status_to_string(status)}));
  }
  if (!drawn) {
    file.Abandon();
    return Failure(path, Tr(QT_TRANSLATE_NOOP("VectorExport", "the picture could not be traced")));
  }
  if (!file.Commit()) return FileFailure(path, file);
  return ExportResult{true, {}};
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
  return WriteWith(format, path, bitmap.w / std::max(scale, 1), bitmap.h / std::max(scale, 1),
                   [&](cairo_t* context) {
                     const PotraceStatePtr trace = TraceBitmap(params, bitmap, threads);
                     return DrawTraceScaled(context, trace.get(), bitmap.h, scale);
                   });
}

ExportResult WriteVectorFile(VectorFormat format, const std::filesystem::path& path, int width, int height,
                             const potrace_state_t& trace) {
  return detail::WriteTraceAsVectorFile(format, path, width, height, &trace);
}

ExportResult WriteVectorFile(VectorFormat format, const std::filesystem::path& path,
                             const ColourTrace& trace) {
  return WriteWith(format, path, trace.width, trace.height,
                   [&](cairo_t* context) { return DrawColourTrace(context, trace); });
}

namespace detail {

ExportResult WriteTraceAsVectorFile(VectorFormat format, const std::filesystem::path& path, int width,
                                    int height, const potrace_state_t* trace) {
  return WriteWith(format, path, width, height,
                   [&](cairo_t* context) { return DrawTrace(context, trace, height); });
}

}  // namespace detail

}  // namespace quillform
