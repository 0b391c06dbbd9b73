// SPDX-License-Identifier: GPL-3.0-or-later
// The toolkit's settings for this application: widget style and font,
// remembered with QSettings and applied at start.
#pragma once

#include <QDialog>

class QComboBox;
class QFontComboBox;
class QMainWindow;
class QSettings;
class QShowEvent;
class QSpinBox;

namespace quillform {

// Applies the remembered style and font, if any, to the running application.
void ApplyToolkitSettings();

// Writes settings out now. When that fails, the main window's status line
// says so, once per window, and false is returned.
bool SaveSettings(QSettings& settings);

// Whether settings can be saved: the file can be written, and an existing
// one can be replaced in its folder.
[[nodiscard]] bool SettingsCanBeSaved(const QSettings& settings);

// Checks at start that the settings can be written at all, and says so in
// window's status line (once) when they cannot, after what the line says
// already.
void CheckSettingsWritable(QMainWindow& window);

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SettingsDialog(QWidget* parent = nullptr);

  void accept() override;

  // The largest font size in points at which the parent's window still fits
  // its screen, going by its size at the font in force.
  [[nodiscard]] int LargestFittingFontSize() const;

 protected:
  // Each opening shows the settings in force, not an edit that was cancelled.
  void showEvent(QShowEvent* event) override;

 private:
  void ShowSettingsInForce();

  QComboBox* style_;
  QFontComboBox* font_;
  QSpinBox* size_;
};

}  // namespace quillform
