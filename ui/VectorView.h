// SPDX-License-Identifier: GPL-3.0-or-later
// The right-hand view: holds the bitmap that is traced and shows the last trace.
#pragma once

#include <QImage>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/Bitmap.h"
#include "picture/PictureToPpm.h"
#include "trace/ColourTrace.h"
#include "trace/Potrace.h"
#include "trace/TraceRaster.h"
#include "trace/VectorExport.h"
#include "ui/ExportVectorFile.h"
#include "ui/OutlineImage.h"
#include "ui/TraceSettings.h"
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
  // The same for a trace in colour.
  [[nodiscard]] const ColourTrace* KeptColourTrace() const;
  // The trace on show (it may be of an earlier bitmap), or none.
  [[nodiscard]] TraceOnShow ShownTrace() const;

  // Shows trace from now on, drawn at the view's own pixels: the trace of a
  // bitmap of width x height pixels, scale times the picture's size. A
  // complete trace is also kept for the exports while the bitmap and the
  // settings stay; an incomplete one shows the white page only, a null
  // one nothing.
  void ShowTrace(PotraceStatePtr trace, int width, int height, int scale);

  [[nodiscard]] QSize PictureSize() const override;
  [[nodiscard]] int Rescales() const override { return outlines_.Renders(); }

  // The settings in force: the next trace and every export use them.
  [[nodiscard]] const TraceSettings& Settings() const { return settings_; }
  // New settings; with a picture loaded it is traced again with them in the
  // background after a short pause, while the earlier outlines stay shown.
  void SetSettings(const TraceSettings& settings);
  // A trace is due or runs in the background whose outlines will be shown.
  [[nodiscard]] bool Tracing() const { return tracing_; }
  // The threshold of the bitmap in force (the automatic level once chosen).
  [[nodiscard]] double Level() const { return bitmap_level_; }

  // Converts the picture at path (file-system bytes) into "t:temp" and reads
  // it as the bitmap to trace. Traces nothing and does not redraw. When the
  // picture cannot be converted or read, the bitmap stays as it was.
  // decoded, when given, sees the conversion's decoded picture (the bitmap
  // view makes its raster from it).
  LoadOutcome LoadPicture(const std::string& path, DecodedPictureHook* decoded = nullptr);

 signals:
  // A background trace started (true) or ended, was dropped or cancelled.
  void TracingChanged(bool running);
  // The threshold of the bitmap just made (the automatic level).
  void LevelChosen(double level);
  // New outlines are on the screen: a big picture's first, drawn at the
  // view's size, and each finished trace's.
  void OutlinesShown();

 public slots:
  // Traces in the background with the settings in force; the outlines are
  // shown once ready.
  void Trace();
  // The running trace's outlines are not shown; the earlier ones stay.
  void CancelTrace();
  void ExportPdf();
  void ExportSvg();
  void ExportEps();

 protected:
  void Setup() override;
  void Cleanup() override;
  void DrawContent(QPainter& painter, const QRect& inner, const QRectF& picture) override;

  struct TraceJob;
  using SharedBitmap = std::shared_ptr<potrace_bitmap_t>;
  using SharedTrace = std::shared_ptr<potrace_state_t>;
  using SharedColours = std::shared_ptr<const ColourTrace>;

 private:
  void Export(VectorFormat format);
  [[nodiscard]] ExportOutcome ExportColours(VectorFormat format);
  // Says in the status line what an export came to.
  void SayExported(const ExportOutcome& outcome);
  // True when there is a bitmap; otherwise says so in the status line.
  bool NeedsBitmap();
  // A bitmap of the loaded picture with settings, made here and now.
  [[nodiscard]] int MakeBitmap(const TraceSettings& settings, BitmapPtr& out, double& level) const;
  void StartTrace();
  void StartJob();
  void Finished(TraceJob* job);
  // Every running trace's result is dropped when it arrives.
  void DropJobs();
  // The same, and no trace is due any more.
  void DropTraces();
  void SetTracing(bool running);
  void ShowTrace(TraceJob& job);
  void ShowColourTrace(TraceJob& job);
  // What ShowTrace above does, for a trace made with settings; colours,
  // when given, is shown instead of trace, at the picture's size.
  void ShowOutlines(SharedTrace trace, int width, int height, int scale, const TraceSettings& settings,
                    SharedColours colours = nullptr);
  [[nodiscard]] QString TracingText(double level, bool level_known) const;

  std::int32_t bitmap_width_ = 0;  // the picture's size; an upscaled bitmap is larger
  std::int32_t bitmap_height_ = 0;
  std::string path_;
  QString name_;  // the picture's file name, for the status line
  // The picture's rows over white, kept for new settings; null when there
  // was no memory for them (the picture is then decoded again).
  std::shared_ptr<const QImage> rows_;
  // The decoded picture as the colour trace reads it (its transparency
  // kept), held once decoded while the settings are in colour; null until then.
  std::shared_ptr<const QImage> colour_picture_;
  SharedBitmap bitmap_;
  TraceSettings bitmap_settings_;  // what bitmap_ was made with
  double bitmap_level_ = kDefaultThreshold;
  TraceSettings settings_;
  PotraceParamPtr params_;
  // The last finished trace's raster, for the agreement figure; the view
  // draws the outlines themselves.
  TraceRaster raster_;
  // The trace on show, the size of the bitmap it was made from and what it
  // was made with. It stays on show when another picture is loaded, until
  // the next trace; the running trace may show it before it is finished.
  struct Shown {
    SharedTrace trace;
    SharedColours colours;  // instead of trace, for a trace in colour
    int width = 0;
    int height = 0;
    int scale = 1;
    TraceSettings settings;
    bool current = false;  // of the present bitmap (the exports may reuse it)
  };
  Shown shown_;
  Shown before_preview_;  // what a cancel puts back once the running trace showed its outlines
  OutlineImage outlines_;

  // Background traces: each job runs on its own thread; only the one of the
  // latest generation is shown, the others are joined and dropped.
  std::vector<std::unique_ptr<TraceJob>> jobs_;
  std::uint64_t generation_ = 0;
  bool tracing_ = false;
  bool job_waiting_ = false;    // a trace waits for a thread
  bool preview_shown_ = false;  // the running trace's outlines are on the screen before it is done
  QTimer pause_;
};

// The one vector view of the running application, set while its window
// exists; the bitmap view hands each opened picture to it.
extern VectorView* VectorViewObject;

}  // namespace quillform
