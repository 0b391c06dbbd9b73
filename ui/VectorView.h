// SPDX-License-Identifier: GPL-3.0-or-later
// The right-hand view: holds the bitmap that is traced and shows the last trace.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

#include "bitmap/Bitmap.h"
#include "picture/PictureToPpm.h"
#include "trace/Potrace.h"
#include "trace/TraceRaster.h"
#include "trace/VectorExport.h"
#include "ui/OutlineImage.h"
#include "ui/ViewArea.h"

namespace quillform {

// What LoadPicture did, for the status line.
struct LoadOutcome {
  bool loaded = false;     // a bitmap was read and replaced the view's
  bool cut_short = false;  // the file ended inside its pixels; the rest is white
  int width = 0;
  int height = 0;
  QString problem;  // why nothing was loaded
};

class VectorView : public ViewArea {
  Q_OBJECT

 public:
  explicit VectorView(QWidget* parent = nullptr);
  ~VectorView() override;
  VectorView(const VectorView&) = delete;
  VectorView& operator=(const VectorView&) = delete;

  // Objects of this class alive now; the class is deleted only after the last.
  [[nodiscard]] static int LiveCount();

  [[nodiscard]] const potrace_bitmap_t* Bitmap() const { return bitmap_.get(); }
  [[nodiscard]] std::int32_t BitmapWidth() const { return bitmap_width_; }
  [[nodiscard]] std::int32_t BitmapHeight() const { return bitmap_height_; }
  [[nodiscard]] const potrace_param_t* Params() const { return params_.get(); }
  [[nodiscard]] const TraceRaster& Raster() const { return raster_; }
  // The trace the exports reuse, or null when they trace afresh.
  [[nodiscard]] const potrace_state_t* KeptTrace() const;
  // The trace on show (it may be of an earlier bitmap), or none.
  [[nodiscard]] TraceOnShow ShownTrace() const;

  // Shows trace from now on, drawn at the view's own pixels: the trace of a
  // bitmap of width x height pixels, scale times the picture's size. A
  // complete trace is also kept for the exports while the bitmap and the
  // parameters stay; an incomplete one shows the white page only, a null
  // one nothing.
  void ShowTrace(PotraceStatePtr trace, int width, int height, int scale);

  [[nodiscard]] QSize PictureSize() const override;
  [[nodiscard]] int Rescales() const override { return outlines_.Renders(); }

  // Converts the picture at path (file-system bytes) into "t:temp" and reads
  // it as the bitmap to trace. Traces nothing and does not redraw. When the
  // picture cannot be converted or read, the bitmap stays as it was.
  // decoded, when given, sees the conversion's decoded picture (the bitmap
  // view makes its raster from it).
  LoadOutcome LoadPicture(const std::string& path, DecodedPictureHook* decoded = nullptr);

 public slots:
  void Trace();
  void ExportPdf();
  void ExportSvg();
  void ExportEps();

 protected:
  void Setup() override;
  void Cleanup() override;
  void DrawContent(QPainter& painter, const QRect& inner, const QRectF& picture) override;

 private:
  void Export(VectorFormat format);
  // True when there is a bitmap; otherwise says so in the status line.
  bool NeedsBitmap();

  std::int32_t bitmap_width_ = 0;
  std::int32_t bitmap_height_ = 0;
  BitmapPtr bitmap_;
  PotraceParamPtr params_;
  TraceRaster raster_;
  // The trace on show and the bitmap size it was made from; it stays on
  // show when another picture is loaded, until the next trace.
  PotraceStatePtr trace_;
  int trace_width_ = 0;
  int trace_height_ = 0;
  int trace_scale_ = 1;
  // Whether trace_ is of the present bitmap and parameters (the exports may
  // reuse it).
  bool trace_current_ = false;
  OutlineImage outlines_;
};

// The one vector view of the running application, set while its window
// exists; the bitmap view hands each opened picture to it.
extern VectorView* VectorViewObject;

}  // namespace quillform
