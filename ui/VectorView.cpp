// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/VectorView.h"
#include "ui/TestSeams.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "bitmap/ReadBitmap.h"
#include "picture/DecoderMessages.h"
#include "picture/PictureResult.h"
#include "picture/PictureToPpm.h"
#include "picture/TempDir.h"
#include "trace/TraceMatch.h"
#include "ui/ExportVectorFile.h"
#include "ui/RequestFile.h"
#include "util/Translations.h"

namespace quillform {

namespace {

int g_live = 0;

constexpr char kIntermediate[] = "t:temp";
constexpr double kThreshold = kDefaultThreshold;
constexpr char kNeedPicture[] =
    QT_TRANSLATE_NOOP("quillform::VectorView", "Open a picture first: there is nothing to trace yet.");
constexpr char kNoParameters[] = QT_TRANSLATE_NOOP(
    "quillform::VectorView", "Tracing is not available: the tracer has no memory for its settings.");

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// Shows how far a long trace has come, and lets the window repaint meanwhile;
// no input reaches the window until the trace is done.
qint64 g_quiet_ms = 500;  // a trace shorter than this shows no progress

struct TraceProgress {
  VectorView* view = nullptr;
  QElapsedTimer clock;
  qint64 last_report_ms = -1;

  static constexpr qint64 kEveryMs = 100;

  static void Report(double progress, void* data) {
    auto* self = static_cast<TraceProgress*>(data);
    const qint64 now = self->clock.elapsed();
    if (now < g_quiet_ms || (self->last_report_ms >= 0 && now - self->last_report_ms < kEveryMs)) return;
    self->last_report_ms = now;
    emit self->view->Status(VectorView::tr("Tracing... %1 %").arg(static_cast<int>(progress * 100.0)));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
};

}  // namespace

VectorView* VectorViewObject = nullptr;

void SetTraceProgressDelayForTesting(int milliseconds) {
  g_quiet_ms = milliseconds;
}

VectorView::VectorView(QWidget* parent) : ViewArea(parent) {
  setObjectName(QStringLiteral("VectorView"));
  ++g_live;
}

VectorView::~VectorView() {
  --g_live;
}

int VectorView::LiveCount() {
  return g_live;
}

LoadOutcome VectorView::LoadPicture(const std::string& path, DecodedPictureHook* decoded) {
  LoadOutcome outcome;
  // A picture that cannot be converted leaves an earlier "t:temp" behind;
  // reading that would trace some other picture than the one shown.
  int code = kPictureOk;
  std::string said;
  {
    const DecoderMessages messages;  // the decoder's lines belong to this picture, not on stderr
    code = PictureToPpm(path.c_str(), kIntermediate, decoded);
    if (!messages.empty()) said = messages.Lines().front();
  }
  if (code != kPictureOk) {
    outcome.problem = QString::fromStdString(PictureResultMessage(code));
    if (!said.empty()) outcome.problem += QStringLiteral(" (%1)").arg(QString::fromStdString(said));
    return outcome;
  }
  const std::unique_ptr<std::FILE, FileCloser> file(OpenForReading(kIntermediate));
  if (file == nullptr) {
    outcome.problem =
        tr("its converted copy cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return outcome;
  }
  BitmapPtr bitmap;
  const int result = ReadBitmap(file.get(), kThreshold, bitmap);
  RemoveTempFile(kIntermediate);  // read: a big scan's copy must not wait for the next picture
  if (result != kReadOk && result != kReadTruncated) {
    outcome.problem = QString::fromStdString(ReadResultText(result));
    return outcome;
  }
  trace_current_ = false;       // it traced the bitmap being replaced
  bitmap_ = std::move(bitmap);  // the earlier bitmap is released here
  bitmap_width_ = bitmap_->w;
  bitmap_height_ = bitmap_->h;
  outcome.loaded = true;
  outcome.cut_short = result == kReadTruncated;
  outcome.width = bitmap_width_;
  outcome.height = bitmap_height_;
  return outcome;
}

bool VectorView::NeedsBitmap() {
  if (bitmap_ == nullptr) {
    emit Status(tr(kNeedPicture));
    return false;
  }
  if (params_ == nullptr) {
    emit Status(tr(kNoParameters));
    return false;
  }
  return true;
}

void VectorView::Trace() {
  if (!NeedsBitmap()) return;
  TraceProgress progress;
  progress.view = this;
  progress.clock.start();
  potrace_param_t params = *params_;  // the view's own set is never changed
  params.progress.callback = &TraceProgress::Report;
  params.progress.data = &progress;
  params.progress.min = 0.0;
  params.progress.max = 1.0;
  params.progress.epsilon = 0.01;

  PotraceStatePtr trace;
  TraceRaster raster = RenderTraceRaster(&params, bitmap_.get(), &trace);
  raster_ = std::move(raster);  // the earlier raster is released here
  ShowTrace(std::move(trace), raster_.width, raster_.height, 1);

  const double seconds = static_cast<double>(progress.clock.elapsed()) / 1000.0;
  const QLocale numbers = MessageLocale();
  if (!raster_.HasPixels()) {
    emit Status(tr("The trace cannot be shown: a picture of %1 is too large to draw on "
                   "screen. It can still be exported.")
                    .arg(PixelSizeText(bitmap_width_, bitmap_height_)));
    return;
  }
  if (KeptTrace() == nullptr) {
    emit Status(tr("The picture could not be traced: the tracer ran out of memory."));
    return;
  }
  long outlines = 0;
  for (const potrace_path_t* path = trace_->plist; path != nullptr; path = path->next) ++outlines;
  const double match =
      TraceAgreement(raster_.pixels, raster_.stride, raster_.width, raster_.height, *bitmap_);
  const QString time = numbers.toString(seconds, 'f', seconds < 1.0 ? 2 : 1);
  const QString share = numbers.toString(match * 100.0, 'f', 1);
  if (ProgramTranslated()) {
    // %Ln: the count in the user's way of writing numbers, in the plural
    // form the language has for it.
    emit Status(tr("Traced %Ln outline(s) in %1 s; they match %2 % of the pixels", nullptr,
                   static_cast<int>(std::min<long>(outlines, std::numeric_limits<int>::max())))
                    .arg(time, share));
    return;
  }
  emit Status(QStringLiteral("Traced %1 %2 in %3 s; they match %4 % of the pixels")
                  .arg(numbers.toString(static_cast<qlonglong>(outlines)),
                       outlines == 1 ? QStringLiteral("outline") : QStringLiteral("outlines"), time, share));
}

void VectorView::Export(VectorFormat format) {
  if (!NeedsBitmap()) return;
  const ExportOutcome outcome =
      ExportVectorFile(format, *bitmap_, bitmap_width_, bitmap_height_, *params_, window(), KeptTrace());
  if (outcome.request != kRequestAccepted) {
    // The line answers this command, not an earlier one.
    emit Status(outcome.request == kRequestNoFile ? tr("Nothing was exported") : RequesterMissingText());
    return;
  }
  const QString path = NameForDisplay(outcome.path);
  if (outcome.result.ok) {
    emit Status(tr("Exported the outlines to %1").arg(path));
  } else {
    emit Status(QString::fromStdString(outcome.result.message));
  }
}

void VectorView::ExportPdf() {
  Export(VectorFormat::Pdf);
}
void VectorView::ExportSvg() {
  Export(VectorFormat::Svg);
}
void VectorView::ExportEps() {
  Export(VectorFormat::Eps);
}

// The view's own parameters, from each showing to the next hiding.
void VectorView::Setup() {
  if (params_ == nullptr) params_ = DefaultTraceParams();
}

const potrace_state_t* VectorView::KeptTrace() const {
  return trace_current_ && IsCompleteTrace(trace_.get()) ? trace_.get() : nullptr;
}

TraceOnShow VectorView::ShownTrace() const {
  if (trace_ == nullptr) return {};
  return {trace_.get(), trace_width_, trace_height_, trace_scale_};
}

void VectorView::ShowTrace(PotraceStatePtr trace, int width, int height, int scale) {
  outlines_.Clear();  // a new trace may come at the address of the old one
  trace_ = std::move(trace);
  trace_width_ = trace_ != nullptr ? width : 0;
  trace_height_ = trace_ != nullptr ? height : 0;
  trace_scale_ = std::max(1, scale);
  trace_current_ = trace_ != nullptr;
  emit Link().TraceChanged();
  LinkChanged();  // the picture's size may differ: scroll bars and a redraw
}

QSize VectorView::PictureSize() const {
  return ShownTrace().PictureSize();
}

void VectorView::DrawContent(QPainter& painter, const QRect& inner, const QRectF& picture) {
  outlines_.Draw(painter, ShownTrace(), inner, picture, OutlineStyle::BlackOnWhite);
}

void VectorView::Cleanup() {
  trace_.reset();
  trace_current_ = false;
  outlines_.Clear();
  params_.reset();
  ViewArea::Cleanup();  // the shown copy may point into the raster's pixels: gone first
  ReleaseTraceRaster(raster_);
}

}  // namespace quillform
