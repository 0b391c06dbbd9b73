// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SettingsDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>

namespace quillform {

namespace {
// Remembers the widget style and font through QSettings, applies them to the running application
// and tells the user when they cannot be stored. The dialog shows what is in force; accepting it
// writes both keys, saves, and then calls ApplyToolkitSettings, which reads them back just as at
// start. The check at start and a failed save both report through TellOnce, which marks the window
// so that only the first problem is shown there.
constexpr char kStyleKey[] = "toolkit/style";
constexpr char kFontKey[] = "toolkit/font";
constexpr char kToldProperty[] = "quillformSettingsProblemTold";
constexpr int kSmallestFontSize = 6;
constexpr int kLargestFontSize = 48;

// Null when no main window exists yet; TellOnce then says nothing and leaves no mark, so a later
// failure can still be reported.
QMainWindow* MainWindowShown() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = qobject_cast<QMainWindow*>(widget)) return window;
  }
  return nullptr;
}

// keep_line: what the line says now stays in front (the start picture's
// line, which the user has not seen either).
void TellOnce(QMainWindow* window, const QString& file, const QString& what, bool keep_line = false) {
  // The mark is a dynamic property on the window itself, so it lasts as long as the window does. A
  // property that was never set reads as false.
  if (window == nullptr || window->property(kToldProperty).toBool()) return;
  window->setProperty(kToldProperty, true);
  QString text = QCoreApplication::translate("SettingsDialog",
                                             "Settings cannot be saved: %1 %2, so the font, "
                                             "style and window places will be lost at the next "
                                             "start.")
                     .arg(file, what);
  const QString before = window->statusBar()->currentMessage();
  if (keep_line && !before.isEmpty()) text = before + QStringLiteral(" \u2014 ") + text;
  window->statusBar()->showMessage(text);
}
}  // namespace

void ApplyToolkitSettings() {
  // A default QSettings finds its file through the organization and application names, so this
  // must run after AcquireApplication has set them.
  const QSettings settings;
  const QString style = settings.value(kStyleKey).toString();
  // A remembered style that is no longer installed is passed over and the current one stays. A
  // font text that cannot be parsed is ignored likewise.
  if (!style.isEmpty() && QStyleFactory::keys().contains(style, Qt::CaseInsensitive)) {
    QApplication::setStyle(style);
  }
  const QString description = settings.value(kFontKey).toString();
  QFont font;
  if (!description.isEmpty() && font.fromString(description)) QApplication::setFont(font);
}

bool SaveSettings(QSettings& settings) {
  // setValue() may only change memory; sync() forces the write, so the status means something only
  // after it.
  settings.sync();
  if (settings.status() == QSettings::NoError) return true;
  TellOnce(MainWindowShown(), settings.fileName(),
           settings.status() == QSettings::FormatError
               ? QCoreApplication::translate("SettingsDialog", "is damaged")
               : QCoreApplication::translate("SettingsDialog", "cannot be written"));
  return false;
}

bool SettingsCanBeSaved(const QSettings& settings) {
  if (!settings.isWritable()) return false;
  // The file is saved by writing a new one beside it and renaming that over
  // it, so an existing file also needs its folder to be writable.
  const QFileInfo file(settings.fileName());
  return !file.exists() || QFileInfo(file.absolutePath()).isWritable();
}

void CheckSettingsWritable(QMainWindow& window) {
  const QSettings settings;
  if (!SettingsCanBeSaved(settings))
    TellOnce(&window, settings.fileName(), QCoreApplication::translate("SettingsDialog", "cannot be written"),
             true);
}

SettingsDialog::SettingsDialog(QWidget* parent)
    : QDialog(parent),
      style_(new QComboBox(this)),
      font_(new QFontComboBox(this)),
      size_(new QSpinBox(this)) {
  setObjectName(QStringLiteral("SettingsDialog"));
  setWindowTitle(tr("Quillform: Qt settings"));
  // The list must be filled before ShowSettingsInForce, which looks up the current style in it.
  style_->addItems(QStyleFactory::keys());
  auto* form = new QFormLayout(this);
  form->addRow(tr("Widget style"), style_);
  form->addRow(tr("Font"), font_);
  form->addRow(tr("Font size"), size_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
  form->addRow(buttons);
  ShowSettingsInForce();
}

int SettingsDialog::LargestFittingFontSize() const {
  const QWidget* window = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
  // pointSize() is -1 for a font set in pixels; there is then nothing to scale from and the
  // general limit applies.
  const int current = QApplication::font().pointSize();
  if (window == nullptr || window->screen() == nullptr || current <= 0) return kLargestFontSize;
  const QSize needed = window->minimumSizeHint();
  const QRect room = window->screen()->availableGeometry();
  if (needed.width() <= 0 || needed.height() <= 0) return kLargestFontSize;
  // Text, and with it the window, grows about in step with the font size;
  // frames and margins do not, so this errs on the small side.
  const int by_width = current * room.width() / needed.width();
  const int by_height = current * room.height() / needed.height();
  // At 10 points, a window needing 800x600 on a 1920x1080 area gives 24 by width and 18 by height,
  // so 18 is the limit. The lower clamp keeps the spin box's maximum from falling below its
  // minimum.
  return std::clamp(std::min(by_width, by_height), kSmallestFontSize, kLargestFontSize);
}

void SettingsDialog::showEvent(QShowEvent* event) {
  // Spontaneous events come from the window system, as when a minimised window is restored;
  // refreshing then would discard an edit in progress.
  if (!event->spontaneous()) ShowSettingsInForce();
  QDialog::showEvent(event);
}

// A style missing from the list gives index -1, which leaves the box without a selection.
void SettingsDialog::ShowSettingsInForce() {
  // Style names differ in case between QStyle::name() and the factory keys.
  style_->setCurrentIndex(style_->findText(QApplication::style()->name(), Qt::MatchFixedString));
  const QFont font = QApplication::font();
  font_->setCurrentFont(font);
  size_->setRange(kSmallestFontSize, LargestFittingFontSize());
  // The range has to be set first because the spin box clamps the value: a font of 20 points with
  // a limit of 18 shows 18. A font sized in pixels shows 10.
  size_->setValue(font.pointSize() > 0 ? font.pointSize() : 10);
}

void SettingsDialog::accept() {
  QFont font = font_->currentFont();
  font.setPointSize(size_->value());
  QSettings settings;
  settings.setValue(kStyleKey, style_->currentText());
  settings.setValue(kFontKey, font.toString());
  // The result is not needed: the new values are applied even if the file cannot be written,
  // because QSettings objects for the same file in one process see each other's changes.
  SaveSettings(settings);
  ApplyToolkitSettings();
  QDialog::accept();
}

}  // namespace quillform
