// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ExportVectorFile.h"

#include <QCoreApplication>
#include <QString>

#include "ui/BusyPointer.h"
#include "ui/Messages.h"
#include "ui/RequestFile.h"

namespace quillform {

namespace {

struct FormatRow {
  const char* title;
  const char* pattern;
};

FormatRow RowOf(VectorFormat format) {
  switch (format) {
    case VectorFormat::Pdf: return {QT_TRANSLATE_NOOP("RequestFile", "Export as pdf..."), "#?.(PDF)"};
    case VectorFormat::Svg: return {QT_TRANSLATE_NOOP("RequestFile", "Export as svg..."), "#?.(SVG)"};
    case VectorFormat::Eps: break;
  }
  return {QT_TRANSLATE_NOOP("RequestFile", "Export as eps..."), "#?.(EPS|EPSF|EPSI)"};
}

}  // namespace

ExportOutcome ExportVectorFile(VectorFormat format, const potrace_bitmap_t& bitmap, int width, int height,
                               const potrace_param_t& params, QWidget* window,
                               const potrace_state_t* kept_trace, int scale) {
  const FormatRow row = RowOf(format);
  ExportOutcome outcome;
  {
    BusyPointer busy(window);
    const std::string suffix(FileSuffix(format));
    outcome.request = RequestFile(row.title, 1, row.pattern, kRamDrawer, suffix.c_str());
    if (outcome.request != kRequestAccepted) return outcome;
    outcome.path = CurrentPath;
    if (scale > 1) {
      outcome.result = WriteVectorFile(format, outcome.path, bitmap, params, scale);
    } else if (kept_trace != nullptr) {
      outcome.result = WriteVectorFile(format, outcome.path, width, height, *kept_trace);
    } else {
      outcome.result = WriteVectorFile(format, outcome.path, bitmap, params);
    }
  }
  // The pointer is normal again while the user reads why.
  if (!outcome.result.ok) {
    ShowFailure(window, QCoreApplication::translate("RequestFile", row.title),
                QString::fromStdString(outcome.result.message));
  }
  return outcome;
}

}  // namespace quillform
