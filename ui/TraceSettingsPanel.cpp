// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TraceSettingsPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "picture/Histogram.h"
#include "ui/VectorView.h"

namespace quillform {

namespace {

// Builds the panel of trace controls and docks it beside the vector view. One settings record is
// the truth and the controls only mirror it: a user's edit copies the record, alters the copy and
// passes it to Change, which stores it, refreshes every control with signals blocked and emits
// Changed. The dock forwards that signal to the view and saves the settings. In the other
// direction the view reports whether a trace runs and which level was chosen. Remembered settings
// are given to panel and view separately, because SetSettings emits nothing.
constexpr int kSliderSteps = 1000;  // the slider moves the threshold in thousandths

// One entry of the turn policy box: potrace's number and the untranslated name.
struct PolicyRow {
  int policy;
  const char* name;
};

// The macro only marks the names for translation; tr() looks them up when the box is filled. Rows
// are in display order, which is free to change because the policy travels as item data, not as
// the row number.
constexpr PolicyRow kPolicies[] = {
    {POTRACE_TURNPOLICY_MINORITY, QT_TRANSLATE_NOOP("quillform::TraceSettingsPanel", "Minority colour")},
    {POTRACE_TURNPOLICY_MAJORITY, QT_TRANSLATE_NOOP("quillform::TraceSettingsPanel", "Majority colour")},
    {POTRACE_TURNPOLICY_BLACK, QT_TRANSLATE_NOOP("quillform::TraceSettingsPanel", "Black")},
    {POTRACE_TURNPOLICY_WHITE, QT_TRANSLATE_NOOP("quillform::TraceSettingsPanel", "White")},
    {POTRACE_TURNPOLICY_LEFT, QT_TRANSLATE_NOOP("quillform::TraceSettingsPanel", "Left")},
    {POTRACE_TURNPOLICY_RIGHT, QT_TRANSLATE_NOOP("quillform::TraceSettingsPanel", "Right")},
    {POTRACE_TURNPOLICY_RANDOM, QT_TRANSLATE_NOOP("quillform::TraceSettingsPanel", "Random")},
};

// One entry of the colour mode box, built the same way as PolicyRow.
struct ModeRow {
  ColourMode mode;
  const char* name;
};

// A mode missing here could not be shown: findData in Show would find nothing and leave the box
// without a selection.
constexpr ModeRow kModes[] = {
    {ColourMode::kBlackAndWhite, QT_TRANSLATE_NOOP("quillform::TraceSettingsPanel", "Black and white")},
    {ColourMode::kColours, QT_TRANSLATE_NOOP("quillform::TraceSettingsPanel", "Colours")},
    {ColourMode::kAutomatic, QT_TRANSLATE_NOOP("quillform::TraceSettingsPanel", "Automatic colours")},
};

}  // namespace

// Creates the controls, lays them out, then connects them and shows the default record. Ranges are
// set before the signals are connected, so the adjustments they cause do not reach Change.
TraceSettingsPanel::TraceSettingsPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TraceSettingsPanel"));
  auto* form = new QFormLayout;

  // Made without a parent, like the other controls; the layout installed on this widget further
  // down adopts them all.
  colour_mode_ = new QComboBox;
  colour_mode_->setObjectName(QStringLiteral("ColourMode"));
  // The mode is kept as item data, from which the handler below and Show translate between row and
  // mode.
  for (const ModeRow& row : kModes) colour_mode_->addItem(tr(row.name), static_cast<int>(row.mode));
  colour_mode_->setToolTip(
      tr("Black and white traces the dark parts of the picture as black shapes. With colours, the picture is "
         "reduced to a few flat colours and each is traced into shapes of its own, stacked on the "
         "background; automatic adds colours while they still bring the trace closer to the picture."));
  colour_count_ = new QSpinBox;
  colour_count_->setObjectName(QStringLiteral("ColourCount"));
  colour_count_->setRange(kMinColours, kMaxColours);
  colour_count_->setToolTip(
      tr("How many flat colours the picture is reduced to, its background included: more keep finer "
         "shading, fewer give simpler shapes and smaller files."));
  auto* colour_row = new QHBoxLayout;
  colour_row->addWidget(colour_mode_, 1);
  colour_row->addWidget(colour_count_);
  auto* colour_label = new QLabel(tr("Colou&rs:"));
  // The row's field is a layout, so the form cannot choose a buddy itself. Without this the
  // label's shortcut would not reach the box.
  colour_label->setBuddy(colour_mode_);
  form->addRow(colour_label, colour_row);

  threshold_slider_ = new QSlider(Qt::Horizontal);
  threshold_slider_->setObjectName(QStringLiteral("Threshold"));
  threshold_slider_->setRange(0, kSliderSteps);
  // A page step is 50 thousandths, so it moves the threshold by 0.05.
  threshold_slider_->setPageStep(kSliderSteps / 20);
  threshold_ = new QDoubleSpinBox;
  threshold_->setObjectName(QStringLiteral("ThresholdValue"));
  threshold_->setRange(0.0, 1.0);
  // Three decimals match the slider's thousandths, so each slider position, such as 0.437, can be
  // shown exactly.
  threshold_->setDecimals(3);
  threshold_->setSingleStep(0.01);
  const QString threshold_tip = tr(
      "How dark a pixel must be to count as black: at 0.5 everything darker than mid-grey is black. Higher "
      "values make more of the picture black, lower values less.");
  threshold_slider_->setToolTip(threshold_tip);
  threshold_->setToolTip(threshold_tip);
  auto* threshold_row = new QHBoxLayout;
  threshold_row->addWidget(threshold_slider_, 1);
  threshold_row->addWidget(threshold_);
  auto* threshold_label = new QLabel(tr("&Threshold:"));
  threshold_label->setBuddy(threshold_slider_);
  form->addRow(threshold_label, threshold_row);

  automatic_ = new QCheckBox(tr("&Automatic"));
  automatic_->setObjectName(QStringLiteral("Automatic"));
  automatic_->setToolTip(
      tr("Choose the threshold from the picture's own greys, where its dark and light parts divide best."));
  // Stays empty until ShowLevel reports a level, and Show empties it again when automatic is
  // switched off.
  level_ = new QLabel;
  level_->setObjectName(QStringLiteral("ChosenLevel"));
  auto* automatic_row = new QHBoxLayout;
  automatic_row->addWidget(automatic_);
  automatic_row->addWidget(level_, 1);
  // The empty label keeps the row aligned with the fields above it.
  form->addRow(QString(), automatic_row);

  invert_ = new QCheckBox(tr("&Invert"));
  invert_->setObjectName(QStringLiteral("Invert"));
  invert_->setToolTip(
      tr("Trace the light parts instead of the dark ones, for light drawings on dark ground."));
  form->addRow(QString(), invert_);

  turdsize_ = new QSpinBox;
  turdsize_->setObjectName(QStringLiteral("SpeckSize"));
  turdsize_->setRange(0, kMaxTurdsize);
  turdsize_->setSuffix(tr(" px"));
  turdsize_->setToolTip(tr("Specks and holes of up to this many pixels are left out of the outlines."));
  auto* turdsize_label = new QLabel(tr("&Speck size:"));
  turdsize_label->setBuddy(turdsize_);
  form->addRow(turdsize_label, turdsize_);

  alphamax_ = new QDoubleSpinBox;
  alphamax_->setObjectName(QStringLiteral("CornerSmoothness"));
  alphamax_->setRange(0.0, kMaxAlphamax);
  // Shows fewer digits than the record may hold: 1.3334 appears as 1.33. The record keeps its own
  // value, because Show blocks the signal that would write the rounded one back.
  alphamax_->setDecimals(2);
  alphamax_->setSingleStep(0.05);
  alphamax_->setToolTip(
      tr("How round the outlines are: 0 keeps every corner sharp, higher values round more corners into "
         "curves."));
  auto* alphamax_label = new QLabel(tr("&Corner smoothness:"));
  alphamax_label->setBuddy(alphamax_);
  form->addRow(alphamax_label, alphamax_);

  opticurve_ = new QCheckBox(tr("&Optimise curves"));
  opticurve_->setObjectName(QStringLiteral("OptimiseCurves"));
  opticurve_->setToolTip(
      tr("Join neighbouring curves into fewer, longer ones: smaller files, a little less "
         "close to the pixels."));
  opttolerance_ = new QDoubleSpinBox;
  opttolerance_->setObjectName(QStringLiteral("CurveTolerance"));
  opttolerance_->setRange(0.0, kMaxOpttolerance);
  opttolerance_->setDecimals(2);
  opttolerance_->setSingleStep(0.05);
  opttolerance_->setToolTip(
      tr("How far, in pixels, a joined curve may stray from the ones it replaces; larger values give fewer "
         "curves."));
  auto* opticurve_row = new QHBoxLayout;
  opticurve_row->addWidget(opticurve_);
  auto* tolerance_label = new QLabel(tr("To&lerance:"));
  tolerance_label->setBuddy(opttolerance_);
  opticurve_row->addWidget(tolerance_label);
  opticurve_row->addWidget(opttolerance_);
  form->addRow(QString(), opticurve_row);

  turnpolicy_ = new QComboBox;
  turnpolicy_->setObjectName(QStringLiteral("TurnPolicy"));
  for (const PolicyRow& row : kPolicies) turnpolicy_->addItem(tr(row.name), row.policy);
  turnpolicy_->setToolTip(
      tr("Where black and white pixels touch only at a corner, whether the outline joins them or passes "
         "between them: by the colour that is rarer around it (the default), the commoner one, always "
         "black, always white, by turning left or right, or at random."));
  auto* turnpolicy_label = new QLabel(tr("T&urns:"));
  turnpolicy_label->setBuddy(turnpolicy_);
  form->addRow(turnpolicy_label, turnpolicy_);

  cleanup_ = new QCheckBox(tr("Scan &clean-up"));
  cleanup_->setObjectName(QStringLiteral("Cleanup"));
  cleanup_->setToolTip(
      tr("For scanned pages: evens out uneven light and shadow, and enlarges the picture smoothly before the "
         "cut so thin strokes and small dots survive. Solid shapes come out hollow."));
  form->addRow(QString(), cleanup_);

  radius_ = new QSpinBox;
  radius_->setObjectName(QStringLiteral("CleanupRadius"));
  radius_->setRange(0, kMaxHighpassRadius);
  radius_->setSuffix(tr(" px"));
  // The special text appears in place of the lowest value, so a radius of 0 reads "off".
  radius_->setSpecialValueText(tr("off"));
  radius_->setToolTip(
      tr("Light that changes more slowly than over this many pixels is evened out; strokes "
         "much wider than it come out hollow."));
  auto* radius_label = new QLabel(tr("&Evening radius:"));
  radius_label->setBuddy(radius_);
  form->addRow(radius_label, radius_);

  upscale_ = new QSpinBox;
  upscale_->setObjectName(QStringLiteral("CleanupUpscale"));
  // Starts at 1, which leaves the picture at its own size.
  upscale_->setRange(1, kMaxUpscale);
  upscale_->setPrefix(tr("\u00d7"));
  upscale_->setToolTip(
      tr("Enlarge the picture this many times before the cut: smoother outlines, thin "
         "strokes kept; the exported page keeps the picture's size."));
  auto* upscale_label = new QLabel(tr("E&nlarge:"));
  upscale_label->setBuddy(upscale_);
  form->addRow(upscale_label, upscale_);

  defaults_ = new QPushButton(tr("&Defaults"));
  defaults_->setObjectName(QStringLiteral("Defaults"));
  defaults_->setToolTip(
      tr("Back to the plain settings: black and white, threshold 0.5, no clean-up, the tracer's defaults."));
  cancel_ = new QPushButton(tr("Cancel trace"));
  cancel_->setObjectName(QStringLiteral("CancelTrace"));
  cancel_->setToolTip(tr("Stop waiting for the trace that runs; the outlines shown stay."));
  // Nothing runs yet; SetTracing enables the button while a trace does.
  cancel_->setEnabled(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(defaults_);
  buttons->addWidget(cancel_);

  // Installing the layout on this widget makes the controls its children, which then live and die
  // with the panel.
  auto* column = new QVBoxLayout(this);
  column->addLayout(form);
  column->addLayout(buttons);
  // Takes up the spare height, so the rows stay together at the top.
  column->addStretch(1);

  // The pattern for all the controls: copy the record, alter what the control stands for, and
  // leave storing, refreshing and reporting to Change.
  connect(colour_mode_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // A box without a selection reports -1, which has no item data to read.
    if (index < 0) return;
    TraceSettings next = settings_;
    next.colourMode = static_cast<ColourMode>(colour_mode_->itemData(index).toInt());
    Change(next);
  });
  connect(colour_count_, &QSpinBox::valueChanged, this, [this](int value) {
    TraceSettings next = settings_;
    next.colourCount = value;
    Change(next);
  });
  // Slider and number box edit the same field. Position 437 becomes 0.437, and Show then moves the
  // box to match without a second report.
  connect(threshold_slider_, &QSlider::valueChanged, this, [this](int value) {
    TraceSettings next = settings_;
    next.threshold = static_cast<double>(value) / kSliderSteps;
    Change(next);
  });
  connect(threshold_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
    TraceSettings next = settings_;
    next.threshold = value;
    Change(next);
  });
  // The fixed threshold stays in the record, so it is back in force when automatic is switched off
  // again.
  connect(automatic_, &QCheckBox::toggled, this, [this](bool on) {
    TraceSettings next = settings_;
    next.automatic = on;
    Change(next);
  });
  connect(invert_, &QCheckBox::toggled, this, [this](bool on) {
    TraceSettings next = settings_;
    next.invert = on;
    Change(next);
  });
  connect(turdsize_, &QSpinBox::valueChanged, this, [this](int value) {
    TraceSettings next = settings_;
    next.turdsize = value;
    Change(next);
  });
  connect(alphamax_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
    TraceSettings next = settings_;
    next.alphamax = value;
    Change(next);
  });
  connect(opticurve_, &QCheckBox::toggled, this, [this](bool on) {
    TraceSettings next = settings_;
    next.opticurve = on;
    Change(next);
  });
  connect(opttolerance_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
    TraceSettings next = settings_;
    next.opttolerance = value;
    Change(next);
  });
  connect(turnpolicy_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index < 0) return;
    TraceSettings next = settings_;
    // The item data is potrace's own constant, so it goes into the record without conversion.
    next.turnpolicy = turnpolicy_->itemData(index).toInt();
    Change(next);
  });
  connect(cleanup_, &QCheckBox::toggled, this, [this](bool on) {
    TraceSettings next = settings_;
    // Goes through SetCleanup because switching on also replaces the radius, upscale, threshold
    // and automatic choice. Show then brings those controls up to date.
    SetCleanup(next, on);
    Change(next);
  });
  connect(radius_, &QSpinBox::valueChanged, this, [this](int value) {
    TraceSettings next = settings_;
    next.highpassRadius = value;
    Change(next);
  });
  connect(upscale_, &QSpinBox::valueChanged, this, [this](int value) {
    TraceSettings next = settings_;
    next.upscale = value;
    Change(next);
  });
  // A fresh record carries the defaults. If they are in force already, Change sees no difference
  // and no new report goes out.
  connect(defaults_, &QPushButton::clicked, this, [this] { Change(TraceSettings{}); });
  // Passes the click on as the panel's own signal; the panel does not stop a trace itself.
  connect(cancel_, &QPushButton::clicked, this, &TraceSettingsPanel::CancelRequested);

  // Brings the controls, which still hold their widgets' initial values, in line with the default
  // record.
  Show();
}

// The one path by which an edit reaches the outside. The record is stored before Show and the
// signal, so both work with the new values.
void TraceSettingsPanel::Change(const TraceSettings& settings) {
  // An edit that leaves the record as it was is not reported, so it neither reaches the view nor
  // is saved.
  if (settings == settings_) return;
  settings_ = settings;
  Show();
  emit Changed(settings_);
}

// For settings that come from outside. It emits nothing, so the caller has to give them to the
// view as well, as AddTraceSettingsDock does.
void TraceSettingsPanel::SetSettings(const TraceSettings& settings) {
  settings_ = settings;
  Show();
}

// Every control shows the record; none of them reports it back.
void TraceSettingsPanel::Show() {
  // Without the blockers, setting a control would run its handler and write a rounded value back:
  // 0.4375 puts the slider at 438, which would turn the threshold into 0.438. They are named
  // variables so that they last until the end of the function. A new control that reports changes
  // needs one too.
  const QSignalBlocker b1(threshold_slider_), b2(threshold_), b3(automatic_), b4(invert_), b5(turdsize_),
      b6(alphamax_), b7(opticurve_), b8(opttolerance_), b9(turnpolicy_), b10(cleanup_), b11(radius_),
      b12(upscale_), b13(colour_mode_), b14(colour_count_);
  // Looks the row up by its data; a mode that is not listed gives -1 and clears the selection.
  colour_mode_->setCurrentIndex(colour_mode_->findData(static_cast<int>(settings_.colourMode)));
  colour_count_->setValue(settings_.colourCount);
  // Only this mode uses the count: automatic finds its own and black and white has none.
  colour_count_->setEnabled(settings_.colourMode == ColourMode::kColours);
  // The cut into black and white, the inversion and the scan clean-up make
  // the bitmap, which a trace in colour does without.
  const bool bitmap = !InColour(settings_);
  // Rounded, not cut off, because the product may fall just below a whole number and the slider
  // would then sit one step too low.
  threshold_slider_->setValue(static_cast<int>(std::lround(settings_.threshold * kSliderSteps)));
  threshold_->setValue(settings_.threshold);
  // The fixed threshold has no effect in colour or with an automatic level, so both of its
  // controls are greyed but go on showing it.
  threshold_slider_->setEnabled(bitmap && !settings_.automatic);
  threshold_->setEnabled(bitmap && !settings_.automatic);
  automatic_->setChecked(settings_.automatic);
  automatic_->setEnabled(bitmap);
  invert_->setEnabled(bitmap);
  cleanup_->setEnabled(bitmap);
  // A level chosen earlier no longer applies once automatic is off. While it is on, the old text
  // stays until ShowLevel replaces it.
  if (!settings_.automatic) level_->clear();
  invert_->setChecked(settings_.invert);
  turdsize_->setValue(settings_.turdsize);
  alphamax_->setValue(settings_.alphamax);
  opticurve_->setChecked(settings_.opticurve);
  opttolerance_->setValue(settings_.opttolerance);
  // The tolerance matters only while curves are joined. It is not tied to the bitmap, so it stays
  // available in colour.
  opttolerance_->setEnabled(settings_.opticurve);
  turnpolicy_->setCurrentIndex(turnpolicy_->findData(settings_.turnpolicy));
  cleanup_->setChecked(settings_.cleanup);
  radius_->setValue(settings_.highpassRadius);
  upscale_->setValue(settings_.upscale);
  // These two need both a black and white trace and the clean-up; the clean-up box itself needs
  // only the first.
  radius_->setEnabled(bitmap && settings_.cleanup);
  upscale_->setEnabled(bitmap && settings_.cleanup);
}

void TraceSettingsPanel::ShowLevel(double level) {
  // A level may still arrive after automatic was switched off. Showing it would bring back the
  // text that Show has just cleared.
  if (!settings_.automatic) return;
  level_->setText(tr("chosen: %1").arg(QString::fromStdString(ThresholdText(level))));
}

// Changes the button only, so the settings can still be edited while a trace runs.
void TraceSettingsPanel::SetTracing(bool running) {
  cancel_->setEnabled(running);
}

// Builds the dock, loads the remembered settings into panel and view, and connects the two. The
// window owns the dock and, through it, the panel; the returned pointer is for the caller's use
// and does not pass ownership.
QDockWidget* AddTraceSettingsDock(QMainWindow& window, VectorView& view) {
  auto* dock = new QDockWidget(TraceSettingsPanel::tr("Trace settings"), &window);
  // QMainWindow identifies docks by object name when it saves and restores its layout, so the name
  // should stay the same between versions.
  dock->setObjectName(QStringLiteral("TraceSettingsDock"));
  // Not closable: there would be no way to bring it back.
  dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  // In a scroll area, so the panel never holds the window wider or taller
  // than the user makes it.
  auto* scroll = new QScrollArea(dock);
  // Lets the panel follow the width of the scroll area instead of keeping its own size.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* panel = new TraceSettingsPanel;
  // The scroll area takes ownership, which is why the panel is made without a parent.
  scroll->setWidget(panel);
  // Asks for 160 pixels at most, or less where the panel itself needs less; below the panel's own
  // width it scrolls.
  scroll->setMinimumWidth(std::min(panel->sizeHint().width(), 160));
  dock->setWidget(scroll);
  window.addDockWidget(Qt::RightDockWidgetArea, dock);

  // A default QSettings finds its file through the application and organisation names, so these
  // must be set before the dock is added.
  const TraceSettings remembered = LoadTraceSettings(QSettings());
  // Both are set before the connection below is made, and SetSettings does not emit, so loading
  // does not write the settings straight back.
  panel->SetSettings(remembered);
  view.SetSettings(remembered);
  // The view is also the context object: the connection ends when it is destroyed, so the captured
  // reference is not used afterwards. Settings are saved at each change rather than when the
  // program closes.
  QObject::connect(panel, &TraceSettingsPanel::Changed, &view, [&view](const TraceSettings& settings) {
    view.SetSettings(settings);
    QSettings store;
    SaveTraceSettings(settings, store);
  });
  // The last three connections carry the state of a trace: the panel asks for a cancel, and the
  // view answers with whether it is tracing and with the level it chose.
  QObject::connect(panel, &TraceSettingsPanel::CancelRequested, &view, &VectorView::CancelTrace);
  QObject::connect(&view, &VectorView::TracingChanged, panel, &TraceSettingsPanel::SetTracing);
  QObject::connect(&view, &VectorView::LevelChosen, panel, &TraceSettingsPanel::ShowLevel);
  return dock;
}

}  // namespace quillform
