// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ExportVectorFile.h"

#include <QCoreApplication>
#include <QString>

#include "picture/PictureResult.h"
#include "trace/ColourTrace.h"
#include "ui/BusyPointer.h"
#include "ui/Messages.h"
#include "ui/RequestFile.h"

namespace quillform {

namespace {

// Runs an export from the file requester to the finished file, for outline and colour traces
// alike. Both public functions hand Export a callback that picks what to write; Export calls it
// only after a name is accepted, so a cancelled request costs no tracing. The callbacks capture by
// reference, which holds because Export runs them before it returns.
struct FormatRow {
  const char* title;
  const char* pattern;
};

FormatRow RowOf(VectorFormat format) {
  // Eps breaks out to the last return, so a value outside the enum gets a row too.
  switch (format) {
    case VectorFormat::Pdf: return {QT_TRANSLATE_NOOP("RequestFile", "Export as pdf..."), "#?.(PDF)"};
    case VectorFormat::Svg: return {QT_TRANSLATE_NOOP("RequestFile", "Export as svg..."), "#?.(SVG)"};
    case VectorFormat::Eps: break;
  }
  return {QT_TRANSLATE_NOOP("RequestFile", "Export as eps..."), "#?.(EPS|EPSF|EPSI)"};
}

// Asks for the file and has write fill it, under the busy pointer; a
// failure is shown over window.
ExportOutcome Export(VectorFormat format, QWidget* window,
                     const std::function<ExportResult(const std::string& path)>& write) {
  const FormatRow row = RowOf(format);
  ExportOutcome outcome;
  {
    BusyPointer busy(window);
    // FileSuffix gives a string_view, which need not end in a null; this copy supplies one for
    // c_str().
    const std::string suffix(FileSuffix(format));
    outcome.request = RequestFile(row.title, 1, row.pattern, kRamDrawer, suffix.c_str());
    // result keeps its defaults here, ok false and no message, so callers must check request
    // before result. No failure box appears.
    if (outcome.request != kRequestAccepted) return outcome;
    outcome.path = CurrentPath;
    outcome.result = write(outcome.path);
  }
  // The pointer is normal again while the user reads why.
  if (!outcome.result.ok) {
    ShowFailure(window, QCoreApplication::translate("RequestFile", row.title),
                QString::fromStdString(outcome.result.message));
  }
  return outcome;
}

}  // namespace

ExportOutcome ExportVectorFile(VectorFormat format, const potrace_bitmap_t& bitmap, int width, int height,
                               const potrace_param_t& params, QWidget* window,
                               const potrace_state_t* kept_trace, int scale) {
  return Export(format, window, [&](const std::string& path) {
    // Comes before the kept trace, whose call takes no scale. A bitmap 2000 pixels wide at scale 2
    // gives a page 1000 points wide.
    if (scale > 1) return WriteVectorFile(format, path, bitmap, params, scale);
    if (kept_trace != nullptr) return WriteVectorFile(format, path, width, height, *kept_trace);
    return WriteVectorFile(format, path, bitmap, params);
  });
}

ExportOutcome ExportColourFile(VectorFormat format, QWidget* window, const ColourTrace* kept,
                               const std::function<int(ColourTrace&)>& trace_afresh) {
  return Export(format, window, [&](const std::string& path) {
    if (kept != nullptr) return WriteVectorFile(format, path, *kept);
    ColourTrace traced;
    const int code = trace_afresh(traced);
    if (code != kPictureOk) {
      // ok stays false from its initialiser, which is what makes Export show this message.
      ExportResult failed;
      failed.message = QCoreApplication::translate("RequestFile",
                                                   "Nothing was written: the picture could not be "
                                                   "traced in colour (%1).")
                           .arg(QString::fromStdString(PictureResultMessage(code)))
                           .toStdString();
      return failed;
    }
    return WriteVectorFile(format, path, traced);
  });
}

}  // namespace quillform
