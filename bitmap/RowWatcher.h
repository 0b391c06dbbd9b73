// SPDX-License-Identifier: GPL-3.0-or-later
// What hears of a bitmap's rows while they are written.
#pragma once

#include <potracelib.h>

namespace quillform {

// Told of a bitmap's rows as a streamed decode writes them (the streamed
// PNG road, picture/PngRows.h), on the thread that decodes; the trace of
// a page while it is written (TraceAsWritten, trace/Potrace.h) listens
// through one.
class RowWatcher {
 public:
  RowWatcher() = default;
  RowWatcher(const RowWatcher&) = delete;
  RowWatcher& operator=(const RowWatcher&) = delete;
  virtual ~RowWatcher() = default;

  // The bitmap exists, all white, before any row is written into it; on
  // success it is the very record the caller's out receives.
  virtual void Begin(const potrace_bitmap_t& bitmap) = 0;
  // The picture's rows [0, rows), counted from its top (the bitmap's rows
  // h - rows to h - 1), are written and do not change again. Called with
  // growing counts, the last time with the bitmap's height, once the file
  // has been read to its end without a fault.
  virtual void Written(int rows) = 0;
  // The decode stopped after Begin: the bitmap is freed once this returns,
  // so whatever reads it must have stopped by then.
  virtual void Failed() = 0;
};

}  // namespace quillform
