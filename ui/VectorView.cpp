// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/VectorView.h"
#include "ui/TestSeams.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <thread>
#include <utility>

#include "bitmap/ReadBitmap.h"
#include "picture/DecoderMessages.h"
#include "picture/Decoders.h"
#include "picture/Histogram.h"
#include "picture/PictureResult.h"
#include "picture/PictureToBitmap.h"
#include "picture/PictureToPpm.h"
#include "picture/Rows.h"
#include "picture/TempDir.h"
#include "trace/Fidelity.h"
#include "trace/TraceMatch.h"
#include "ui/BusyPointer.h"
#include "ui/ExportVectorFile.h"
#include "ui/RequestFile.h"
#include "util/Translations.h"

namespace quillform {

namespace {

int g_live = 0;

constexpr char kIntermediate[] = "t:temp";
constexpr char kNeedPicture[] =
    QT_TRANSLATE_NOOP("quillform::VectorView", "Open a picture first: there is nothing to trace yet.");
constexpr char kNoParameters[] = QT_TRANSLATE_NOOP(
    "quillform::VectorView", "Tracing is not available: the tracer has no memory for its settings.");

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

qint64 g_quiet_ms = 500;  // a trace shorter than this shows no progress
int g_pause_ms = 400;     // a change of settings waits this long for the next
std::function<void(std::uint64_t)> g_job_start;

// Keeps a copy of the picture's rows over white (red, green, blue bytes, the
// very rows the conversion writes, or the grey or palette picture itself)
// while the conversion writes them, so new
// settings can make a new bitmap without decoding the picture again. The
// bitmap view's hook sees the picture as before; it may take the picture's
// memory over once written, so the copy is finished first.
class KeepRows final : public DecodedPictureHook {
 public:
  explicit KeepRows(DecodedPictureHook* next) : next_(next) {}
  ~KeepRows() override {
    if (worker_.joinable()) worker_.join();
  }
  KeepRows(const KeepRows&) = delete;
  KeepRows& operator=(const KeepRows&) = delete;

  QImage Target(QSize size, QImage::Format format) override {
    return next_ != nullptr ? next_->Target(size, format) : QImage();
  }
  void Decoded(const QImage& picture, const DecodeInfo& info) override {
    worker_ = std::thread([this, &picture] { rows_ = RowsOverWhite(picture); });
    if (next_ != nullptr) next_->Decoded(picture, info);
  }
  void Written(QImage& picture) override {
    if (worker_.joinable()) worker_.join();
    if (next_ != nullptr) next_->Written(picture);
  }
  [[nodiscard]] std::shared_ptr<const QImage> Rows() {
    if (worker_.joinable()) worker_.join();
    if (rows_.isNull()) return nullptr;
    return std::make_shared<const QImage>(std::move(rows_));
  }

 private:
  static QImage RowsOverWhite(const QImage& picture) {
    // A grey or opaque palette picture is kept as it is, a byte a pixel: its
    // rows read the same, and a big grey scan does not triple.
    if (picture.format() == QImage::Format_Grayscale8 ||
        (picture.format() == QImage::Format_Indexed8 && !picture.hasAlphaChannel())) {
      return picture.copy();
    }
    QImage rows(picture.size(), QImage::Format_RGB888);
    if (rows.isNull()) return rows;  // no memory: the picture is decoded again when needed
    RowSource source(picture);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(picture.width()) * 3);
    const auto bytes = static_cast<std::size_t>(picture.width()) * 3;
    for (int y = 0; y < picture.height(); ++y)
      std::memcpy(rows.scanLine(y), source.OverWhite(y, line.data()), bytes);
    return rows;
  }

  DecodedPictureHook* next_;
  std::thread worker_;
  QImage rows_;
};

// Threads a bitmap is thresholded on.
int BitmapThreads() {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1U, 8U));
}

// The picture as the colour trace reads it: decoded afresh, its transparency
// kept (a page mostly transparent at its border stays blank).
int DecodeForColours(const std::string& path, std::shared_ptr<const QImage>& out) {
  QImage image;
  DecodeRequest request;
  request.twoLevelBitmap = true;  // every layer's mask is such a bitmap
  int code = kPictureOk;
  {
    const DecoderMessages quiet;  // the picture was opened once already; its warnings were said then
    code = ReadPicture(path.c_str(), image, request);
  }
  if (code == kPictureOk) out = std::make_shared<const QImage>(std::move(image));
  return code;
}

bool AllLayersTraced(const ColourTrace& trace) {
  return std::all_of(trace.layers.begin(), trace.layers.end(),
                     [](const ColourLayer& layer) { return layer.trace != nullptr; });
}

long OutlineCount(const potrace_state_t* trace) {
  long outlines = 0;
  for (const potrace_path_t* path = trace->plist; path != nullptr; path = path->next) ++outlines;
  return outlines;
}

}  // namespace

// One background trace: what it is given, and what it gives back. The
// thread reads the inputs and writes the results; the view reads them only
// after joining it.
struct VectorView::TraceJob {
  std::uint64_t generation = 0;
  TraceSettings settings;
  // The bitmap to trace, or the rows (or, without them, the path) to make it from.
  SharedBitmap bitmap;
  std::shared_ptr<const QImage> rows;
  std::string path;
  // In colour: the decoded picture, or null to decode it from path (it is
  // then handed back here).
  std::shared_ptr<const QImage> picture;
  potrace_param_t params{};
  std::atomic<bool> dropped{false};
  QPointer<VectorView> view;

  // Results.
  int code = kPictureOk;
  double level = kDefaultThreshold;
  bool made_bitmap = false;
  TraceRaster raster;  // for the agreement figure
  SharedTrace trace;
  bool shown_early = false;  // the outlines went to the screen before the raster was drawn
  double match = 0.0;
  SharedColours colours;  // the trace in colour
  bool all_layers = false;
  double psnr = 0.0;
  long outlines = 0;
  double seconds = 0.0;
  std::thread thread;

  // Progress: the thread asks the view to show it, at most every 100 ms
  // once the trace has run a moment.
  QElapsedTimer clock;
  qint64 last_report_ms = -1;
  static constexpr qint64 kEveryMs = 100;

  static void Report(double progress, void* data) {
    auto* job = static_cast<TraceJob*>(data);
    const qint64 now = job->clock.elapsed();
    if (job->dropped || now < g_quiet_ms ||
        (job->last_report_ms >= 0 && now - job->last_report_ms < kEveryMs))
      return;
    job->last_report_ms = now;
    const int percent = static_cast<int>(progress * 100.0);
    QMetaObject::invokeMethod(job->view, [job, percent, view = job->view] {
      // The job lives until its thread is joined, after this call.
      if (view == nullptr || job->dropped || !view->tracing_ || job->generation != view->generation_) return;
      emit view->Status(view->TracingText(job->level, true) + QStringLiteral(" %1 %").arg(percent));
    });
  }

  void Run() {
    clock.start();
    if (g_job_start) g_job_start(generation);
    if (InColour(settings)) {
      RunInColour();
      seconds = static_cast<double>(clock.elapsed()) / 1000.0;
      return;
    }
    if (bitmap == nullptr) {
      BitmapPtr made;
      const BitmapSettings bitmap_settings = BitmapSettingsOf(settings);
      if (rows != nullptr) {
        code = RowsToBitmap(*rows, bitmap_settings, made, level, BitmapThreads());
      } else {
        const DecoderMessages quiet;  // the picture was opened once already; its warnings were said then
        code = PictureToBitmap(path.c_str(), bitmap_settings, made, level, BitmapThreads());
      }
      if (code != kPictureOk) return;
      if (settings.invert) InvertBitmap(*made);
      bitmap = SharedBitmap(std::move(made));
      made_bitmap = true;
      if (bitmap_settings.automatic && !dropped) {
        QMetaObject::invokeMethod(view, [job = this, view = view, level = level] {
          if (view == nullptr || job->dropped || job->generation != view->generation_) return;
          emit view->Status(view->TracingText(level, true));
        });
      }
    }
    if (dropped) return;  // potrace cannot be stopped once started; before it, nothing is lost
    params.progress.callback = &TraceJob::Report;
    params.progress.data = this;
    params.progress.min = 0.0;
    params.progress.max = 1.0;
    params.progress.epsilon = 0.01;
    const int w = bitmap->w;
    const int h = bitmap->h;
    PotraceStatePtr traced = TraceBitmap(params, *bitmap);
    if (!IsCompleteTrace(traced.get())) traced.reset();
    trace = SharedTrace(std::move(traced));
    if (dropped) return;
    if (trace != nullptr) {
      // The view draws the outlines itself, at its own pixels: they go to the
      // screen now, while the raster for the agreement figure is drawn here.
      QMetaObject::invokeMethod(view, [job = this, view = view, shown = trace, w, h] {
        if (view == nullptr || job->dropped || !view->tracing_ || job->generation != view->generation_)
          return;
        view->before_preview_ = view->shown_;
        view->ShowOutlines(shown, w, h, BitmapSettingsOf(job->settings).upscale, job->settings);
        view->preview_shown_ = true;
        job->shown_early = true;
        emit view->OutlinesShown();
      });
    }
    raster = DrawTraceRaster(trace.get(), w, h);
    if (dropped) return;
    if (raster.HasPixels() && trace != nullptr) {
      outlines = OutlineCount(trace.get());
      match = TraceAgreement(raster.pixels, raster.stride, raster.width, raster.height, *bitmap);
    } else if (trace != nullptr) {
      outlines = OutlineCount(trace.get());
    }
    seconds = static_cast<double>(clock.elapsed()) / 1000.0;
  }

  // The layers trace on the idle cores at once, so potrace's progress is
  // not followed here.
  void RunInColour() {
    if (picture == nullptr) {
      code = DecodeForColours(path, picture);
      if (code != kPictureOk) return;
    }
    if (dropped) return;
    auto traced = std::make_shared<ColourTrace>();
    code = TraceInColour(*picture, ColoursOf(settings), params, *traced, BitmapThreads());
    if (code != kPictureOk) return;
    colours = std::move(traced);
    all_layers = AllLayersTraced(*colours);
    outlines = colours->Outlines();
    if (dropped) return;
    QMetaObject::invokeMethod(view, [job = this, view = view, shown = colours] {
      if (view == nullptr || job->dropped || !view->tracing_ || job->generation != view->generation_) return;
      view->before_preview_ = view->shown_;
      view->ShowOutlines(nullptr, shown->width, shown->height, 1, job->settings, shown);
      view->preview_shown_ = true;
      job->shown_early = true;
      emit view->OutlinesShown();
    });
    raster = RenderColourRaster(*colours);
    if (dropped) return;
    if (raster.HasPixels()) psnr = TracePsnr(*picture, raster, BitmapThreads());
  }
};

VectorView* VectorViewObject = nullptr;

void SetTraceProgressDelayForTesting(int milliseconds) {
  g_quiet_ms = milliseconds;
}

void SetRetracePauseForTesting(int milliseconds) {
  g_pause_ms = milliseconds;
}

void SetTraceJobStartHookForTesting(std::function<void(std::uint64_t generation)> hook) {
  g_job_start = std::move(hook);
}

VectorView::VectorView(QWidget* parent) : ViewArea(parent) {
  setObjectName(QStringLiteral("VectorView"));
  ++g_live;
  pause_.setSingleShot(true);
  connect(&pause_, &QTimer::timeout, this, &VectorView::StartTrace);
}

VectorView::~VectorView() {
  // Potrace cannot be interrupted: a trace still running is waited for, so
  // nothing it uses goes before it ends.
  for (const std::unique_ptr<TraceJob>& job : jobs_) {
    job->dropped = true;
    if (job->thread.joinable()) job->thread.join();
  }
  --g_live;
}

int VectorView::LiveCount() {
  return g_live;
}

int VectorView::MakeBitmap(const TraceSettings& settings, BitmapPtr& out, double& level) const {
  const BitmapSettings bitmap_settings = BitmapSettingsOf(settings);
  int code = kPictureOk;
  if (rows_ != nullptr) {
    code = RowsToBitmap(*rows_, bitmap_settings, out, level, BitmapThreads());
  } else {
    const DecoderMessages quiet;
    code = PictureToBitmap(path_.c_str(), bitmap_settings, out, level, BitmapThreads());
  }
  if (code == kPictureOk && settings.invert) InvertBitmap(*out);
  return code;
}

LoadOutcome VectorView::LoadPicture(const std::string& path, DecodedPictureHook* decoded) {
  LoadOutcome outcome;
  // A picture that cannot be converted leaves an earlier "t:temp" behind;
  // reading that would trace some other picture than the one shown.
  int code = kPictureOk;
  std::string said;
  KeepRows keep(decoded);
  {
    const DecoderMessages messages;  // the decoder's lines belong to this picture, not on stderr
    code = PictureToPpm(path.c_str(), kIntermediate, &keep);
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
  const int result = ReadBitmap(file.get(), settings_.threshold, bitmap);
  RemoveTempFile(kIntermediate);  // read: a big scan's copy must not wait for the next picture
  if (result != kReadOk && result != kReadTruncated) {
    outcome.problem = QString::fromStdString(ReadResultText(result));
    return outcome;
  }
  std::shared_ptr<const QImage> rows = keep.Rows();
  double level = settings_.threshold;
  if (!BitmapSettingsOf(settings_).Plain() || settings_.invert) {
    // The settings in force make another bitmap of the same picture.
    BitmapPtr made;
    const BitmapSettings bitmap_settings = BitmapSettingsOf(settings_);
    const int made_code = rows != nullptr
                              ? RowsToBitmap(*rows, bitmap_settings, made, level, BitmapThreads())
                              : PictureToBitmap(path.c_str(), bitmap_settings, made, level, BitmapThreads());
    if (made_code != kPictureOk) {
      outcome.problem = QString::fromStdString(PictureResultMessage(made_code));
      return outcome;
    }
    if (settings_.invert) InvertBitmap(*made);
    bitmap = std::move(made);
  }
  DropTraces();  // they trace the picture being replaced
  pause_.stop();
  shown_.current = false;  // it traced the bitmap being replaced; it stays on show
  before_preview_ = {};
  bitmap_ = SharedBitmap(std::move(bitmap));  // the earlier bitmap is released here, unless a trace holds it
  bitmap_settings_ = settings_;
  bitmap_level_ = level;
  rows_ = std::move(rows);
  colour_picture_.reset();
  path_ = path;
  name_ = NameForDisplay(std::filesystem::path(path).filename().string());
  bitmap_width_ = static_cast<std::int32_t>(bitmap_->w / std::max(1, BitmapSettingsOf(settings_).upscale));
  bitmap_height_ = static_cast<std::int32_t>(bitmap_->h / std::max(1, BitmapSettingsOf(settings_).upscale));
  if (BitmapSettingsOf(settings_).automatic) emit LevelChosen(level);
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

void VectorView::SetSettings(const TraceSettings& settings) {
  if (settings == settings_) return;
  settings_ = settings;
  if (!InColour(settings_)) colour_picture_.reset();  // its memory goes back
  if (bitmap_ == nullptr || params_ == nullptr) return;
  // What runs now traces settings no longer in force; the next trace is due.
  DropJobs();
  SetTracing(true);
  pause_.start(g_pause_ms);
}

void VectorView::Trace() {
  pause_.stop();
  if (!NeedsBitmap()) return;
  StartTrace();
}

void VectorView::StartTrace() {
  if (bitmap_ == nullptr || params_ == nullptr) return;
  DropJobs();
  ++generation_;
  SetTracing(true);
  // Two threads at most: one whose result is dropped, still in potrace, and
  // the one that counts. A newer trace waits for the older to end.
  if (jobs_.size() >= 2) {
    job_waiting_ = true;
    emit Status(TracingText(bitmap_level_, SameBitmap(bitmap_settings_, settings_)));
    return;
  }
  StartJob();
}

void VectorView::StartJob() {
  job_waiting_ = false;
  auto job = std::make_unique<TraceJob>();
  job->generation = generation_;
  job->settings = settings_;
  job->view = this;
  job->params = *params_;  // the view's own set is never changed
  ApplyTraceParams(settings_, job->params);
  if (InColour(settings_)) {
    job->picture = colour_picture_;
    job->path = path_;
  } else if (SameBitmap(bitmap_settings_, settings_)) {
    job->bitmap = bitmap_;
    job->level = bitmap_level_;
  } else {
    job->rows = rows_;
    job->path = path_;
    job->level = settings_.threshold;
  }
  const bool level_known = job->bitmap != nullptr || !settings_.automatic;
  emit Status(TracingText(job->level, level_known));
  TraceJob* running = job.get();
  jobs_.push_back(std::move(job));
  running->thread = std::thread([running] {
    running->Run();
    QMetaObject::invokeMethod(running->view, [running, view = running->view] {
      if (view != nullptr) view->Finished(running);
    });
  });
}

void VectorView::DropJobs() {
  for (const std::unique_ptr<TraceJob>& job : jobs_) job->dropped = true;
  job_waiting_ = false;
}

void VectorView::DropTraces() {
  DropJobs();
  SetTracing(false);
}

void VectorView::SetTracing(bool running) {
  if (tracing_ == running) return;
  tracing_ = running;
  emit TracingChanged(running);
}

void VectorView::CancelTrace() {
  pause_.stop();
  if (!tracing_) return;
  DropTraces();
  if (preview_shown_) {
    // The cancelled trace's outlines go from the screen again.
    Shown earlier = std::move(before_preview_);
    before_preview_ = {};
    ShowOutlines(earlier.trace, earlier.width, earlier.height, earlier.scale, earlier.settings,
                 earlier.colours);
    shown_.current = earlier.current;
    preview_shown_ = false;
  }
  // Before the first trace of a picture there are no earlier outlines to speak of.
  if (shown_.trace == nullptr && shown_.colours == nullptr)
    emit Status(tr("Trace cancelled."));
  else
    emit Status(tr("Trace cancelled: the outlines shown were traced with the earlier settings."));
}

void VectorView::Finished(TraceJob* job) {
  const auto found = std::find_if(jobs_.begin(), jobs_.end(),
                                  [job](const std::unique_ptr<TraceJob>& held) { return held.get() == job; });
  if (found == jobs_.end()) return;
  std::unique_ptr<TraceJob> done = std::move(*found);
  jobs_.erase(found);
  if (done->thread.joinable()) done->thread.join();
  const bool current = !done->dropped && done->generation == generation_ && tracing_;
  if (current) ShowTrace(*done);
  // A dropped trace's raster, trace and bitmap go here, off the screen.
  done.reset();
  if (job_waiting_ && jobs_.size() < 2) StartJob();
}

QString VectorView::TracingText(double level, bool level_known) const {
  if (InColour(settings_)) {
    if (settings_.colourMode == ColourMode::kAutomatic)
      return tr("Tracing %1 in colour (choosing how many colours)...").arg(name_);
    return tr("Tracing %1 in %2 colours...").arg(name_, MessageLocale().toString(ColoursOf(settings_)));
  }
  const QString at = !level_known ? tr("choosing the threshold")
                     : BitmapSettingsOf(settings_).automatic
                         ? tr("automatic threshold %1").arg(QString::fromStdString(ThresholdText(level)))
                         : tr("threshold %1").arg(QString::fromStdString(ThresholdText(level)));
  return tr("Tracing %1 (%2)...").arg(name_, at);
}

void VectorView::ShowTrace(TraceJob& job) {
  SetTracing(false);
  if (InColour(job.settings)) {
    ShowColourTrace(job);
    return;
  }
  if (job.code != kPictureOk) {
    emit Status(tr("The picture could not be made into a bitmap with these settings: %1")
                    .arg(QString::fromStdString(PictureResultMessage(job.code))));
    return;
  }
  if (job.made_bitmap) {
    bitmap_ = job.bitmap;
    bitmap_settings_ = job.settings;
    bitmap_level_ = job.level;
    if (BitmapSettingsOf(job.settings).automatic) emit LevelChosen(job.level);
  }
  raster_ = std::move(job.raster);  // the earlier raster is released here
  if (!job.shown_early) {
    ShowOutlines(std::move(job.trace), job.bitmap != nullptr ? job.bitmap->w : 0,
                 job.bitmap != nullptr ? job.bitmap->h : 0, BitmapSettingsOf(job.settings).upscale,
                 job.settings);
    emit OutlinesShown();
  }
  preview_shown_ = false;
  before_preview_ = {};

  const double seconds = job.seconds;
  const QLocale numbers = MessageLocale();
  if (KeptTrace() == nullptr) {
    emit Status(tr("The picture could not be traced: the tracer ran out of memory."));
    return;
  }
  if (!raster_.HasPixels()) {
    emit Status(tr("Traced a picture of %1; it is too large to measure how well the outlines match it. "
                   "They can be exported.")
                    .arg(PixelSizeText(bitmap_width_, bitmap_height_)));
    return;
  }
  const long outlines = job.outlines;
  const QString time = numbers.toString(seconds, 'f', seconds < 1.0 ? 2 : 1);
  const QString share = numbers.toString(job.match * 100.0, 'f', 1);
  QString text;
  if (ProgramTranslated()) {
    // %Ln: the count in the user's way of writing numbers, in the plural
    // form the language has for it.
    text = tr("Traced %Ln outline(s) in %1 s; they match %2 % of the pixels", nullptr,
              static_cast<int>(std::min<long>(outlines, std::numeric_limits<int>::max())))
               .arg(time, share);
  } else {
    text = QStringLiteral("Traced %1 %2 in %3 s; they match %4 % of the pixels")
               .arg(numbers.toString(static_cast<qlonglong>(outlines)),
                    outlines == 1 ? QStringLiteral("outline") : QStringLiteral("outlines"), time, share);
  }
  if (BitmapSettingsOf(job.settings).automatic) {
    text += tr(" (automatic threshold %1)").arg(QString::fromStdString(ThresholdText(job.level)));
  }
  emit Status(text);
}

void VectorView::ShowColourTrace(TraceJob& job) {
  if (job.code != kPictureOk) {
    emit Status(tr("The picture could not be traced in colour: %1")
                    .arg(QString::fromStdString(PictureResultMessage(job.code))));
    return;
  }
  if (InColour(settings_)) colour_picture_ = job.picture;  // the next change of colours needs no decoding
  raster_ = std::move(job.raster);                         // the earlier raster is released here
  if (!job.shown_early) {
    ShowOutlines(nullptr, job.colours->width, job.colours->height, 1, job.settings, job.colours);
    emit OutlinesShown();
  }
  preview_shown_ = false;
  before_preview_ = {};

  if (KeptColourTrace() == nullptr) {
    emit Status(tr("The picture could not be traced: the tracer ran out of memory."));
    return;
  }
  if (!raster_.HasPixels()) {
    emit Status(tr("Traced a picture of %1; it is too large to measure how well the outlines match it. "
                   "They can be exported.")
                    .arg(PixelSizeText(job.colours->width, job.colours->height)));
    return;
  }
  const QLocale numbers = MessageLocale();
  const int colours = job.colours->Colours();
  const long outlines = job.outlines;
  const QString time = numbers.toString(job.seconds, 'f', job.seconds < 1.0 ? 2 : 1);
  // PSNR: the peak signal-to-noise ratio of the traced colours against the
  // picture over white; identical pixels have no noise at all.
  const bool identical = !std::isfinite(job.psnr);
  const QString decibels = numbers.toString(job.psnr, 'f', 1);
  QString text;
  if (ProgramTranslated()) {
    const QString counted = tr("%Ln outline(s)", nullptr,
                               static_cast<int>(std::min<long>(outlines, std::numeric_limits<int>::max())));
    text = tr("Traced %Ln colour(s), %1, in %2 s", nullptr, colours).arg(counted, time);
    text += identical ? tr("; the very pixels of the picture")
                      : tr("; PSNR %1 dB from the picture").arg(decibels);
  } else {
    text = QStringLiteral("Traced %1 %2, %3 %4, in %5 s")
               .arg(numbers.toString(colours),
                    colours == 1 ? QStringLiteral("colour") : QStringLiteral("colours"),
                    numbers.toString(static_cast<qlonglong>(outlines)),
                    outlines == 1 ? QStringLiteral("outline") : QStringLiteral("outlines"), time);
    text += identical ? QStringLiteral("; the very pixels of the picture")
                      : QStringLiteral("; PSNR %1 dB from the picture").arg(decibels);
  }
  if (job.settings.colourMode == ColourMode::kAutomatic) text += tr(" (colours chosen automatically)");
  emit Status(text);
}

ExportOutcome VectorView::ExportColours(VectorFormat format) {
  potrace_param_t params = *params_;
  ApplyTraceParams(settings_, params);
  // The settings in force: the trace on show when it was made with them,
  // else a fresh one of the picture as decoded for colour.
  return ExportColourFile(format, window(), KeptColourTrace(), [this, &params](ColourTrace& out) {
    std::shared_ptr<const QImage> picture = colour_picture_;
    if (picture == nullptr) {
      if (const int code = DecodeForColours(path_, picture); code != kPictureOk) return code;
    }
    return TraceInColour(*picture, ColoursOf(settings_), params, out, BitmapThreads());
  });
}

void VectorView::Export(VectorFormat format) {
  if (!NeedsBitmap()) return;
  if (InColour(settings_)) {
    SayExported(ExportColours(format));
    return;
  }
  // The settings in force, never a trace of earlier ones: the kept trace
  // when it was made with them, else a fresh one.
  const potrace_state_t* kept = KeptTrace();
  SharedBitmap bitmap = bitmap_;
  if (!SameBitmap(bitmap_settings_, settings_)) {
    BitmapPtr made;
    double level = settings_.threshold;
    int code = kPictureOk;
    {
      const BusyPointer busy(this);
      code = MakeBitmap(settings_, made, level);
    }
    if (code != kPictureOk) {
      emit Status(tr("The picture could not be made into a bitmap with these settings: %1")
                      .arg(QString::fromStdString(PictureResultMessage(code))));
      return;
    }
    bitmap = SharedBitmap(std::move(made));
  }
  potrace_param_t params = *params_;
  ApplyTraceParams(settings_, params);
  const int scale = BitmapSettingsOf(settings_).upscale;
  SayExported(
      ExportVectorFile(format, *bitmap, bitmap_width_, bitmap_height_, params, window(), kept, scale));
}

void VectorView::SayExported(const ExportOutcome& outcome) {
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
  return shown_.current && shown_.settings == settings_ && IsCompleteTrace(shown_.trace.get())
             ? shown_.trace.get()
             : nullptr;
}

const ColourTrace* VectorView::KeptColourTrace() const {
  return shown_.current && shown_.settings == settings_ && shown_.colours != nullptr &&
                 AllLayersTraced(*shown_.colours)
             ? shown_.colours.get()
             : nullptr;
}

TraceOnShow VectorView::ShownTrace() const {
  if (shown_.colours != nullptr) return {nullptr, shown_.width, shown_.height, 1, shown_.colours.get()};
  if (shown_.trace == nullptr) return {};
  return {shown_.trace.get(), shown_.width, shown_.height, shown_.scale};
}

void VectorView::ShowTrace(PotraceStatePtr trace, int width, int height, int scale) {
  ShowOutlines(SharedTrace(std::move(trace)), width, height, scale, settings_);
}

void VectorView::ShowOutlines(SharedTrace trace, int width, int height, int scale,
                              const TraceSettings& settings, SharedColours colours) {
  outlines_.Clear();  // a new trace may come at the address of the old one
  shown_.trace = std::move(trace);
  shown_.colours = std::move(colours);
  const bool any = shown_.trace != nullptr || shown_.colours != nullptr;
  shown_.width = any ? width : 0;
  shown_.height = any ? height : 0;
  shown_.scale = std::max(1, scale);
  shown_.settings = settings;
  shown_.current = any;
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
  pause_.stop();
  DropTraces();  // still running, perhaps; their results go when they arrive
  shown_ = {};
  before_preview_ = {};
  outlines_.Clear();
  params_.reset();
  ViewArea::Cleanup();
  preview_shown_ = false;
  ReleaseTraceRaster(raster_);
}

}  // namespace quillform
