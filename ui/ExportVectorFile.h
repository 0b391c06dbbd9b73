// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the traced outlines into a file the user names: one procedure for
// the three formats, which differ only in the requester's title and pattern.
#pragma once

#include <potracelib.h>

#include <functional>
#include <string>

#include "trace/VectorExport.h"

class QWidget;

namespace quillform {

struct ExportOutcome {
  int request = 0;      // RequestFile's result; nothing was written unless 1
  std::string path;     // the chosen file, on 1
  ExportResult result;  // what writing it gave, on 1
};

// Asks for a file name (in save mode: a new name may be typed, an existing
// file is replaced only after the dialog's question, the format's suffix is
// added to a name without one), traces the bitmap afresh and writes the file.
// The busy pointer shows from before the requester until the file is done; a
// failure is shown in a message box over window. Reads bitmap and params and
// changes neither. kept_trace, when given, is the complete trace of this very
// bitmap with these parameters (the one the screen shows): it is written
// instead of tracing again, which gives the same bytes. scale > 1: the
// bitmap is that many times the picture's size (an upscaled one); the page
// stays width x height points and the kept trace is not used.
ExportOutcome ExportVectorFile(VectorFormat format, const potrace_bitmap_t& bitmap, int width, int height,
                               const potrace_param_t& params, QWidget* window,
                               const potrace_state_t* kept_trace = nullptr, int scale = 1);

struct ColourTrace;

// The same for a colour trace: kept, when given, is written; otherwise
// trace_afresh makes the trace once the file is named (a picture result code,
// kPictureOk when it traced).
ExportOutcome ExportColourFile(VectorFormat format, QWidget* window, const ColourTrace* kept,
                               const std::function<int(ColourTrace&)>& trace_afresh);

}  // namespace quillform
