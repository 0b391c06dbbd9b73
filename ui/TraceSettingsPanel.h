// SPDX-License-Identifier: GPL-3.0-or-later
// The trace settings beside the views: black and white or colours, how the
// picture is cut into black and white, which specks are left out, how round the outlines are, and the
// clean-up for scanned pages. Each change goes to the vector view, which
// traces again with it, and is remembered for the next run.
#pragma once

#include <QWidget>

#include "ui/TraceSettings.h"

class QCheckBox;
class QComboBox;
class QDockWidget;
class QDoubleSpinBox;
class QLabel;
class QMainWindow;
class QPushButton;
class QSlider;
class QSpinBox;

namespace quillform {

class VectorView;

class TraceSettingsPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TraceSettingsPanel(QWidget* parent = nullptr);

  [[nodiscard]] const TraceSettings& Settings() const { return settings_; }
  // Shows settings; sends no Changed.
  void SetSettings(const TraceSettings& settings);
  // The level the automatic threshold chose for the picture.
  void ShowLevel(double level);
  // Cancel is offered while a trace runs.
  void SetTracing(bool running);

 signals:
  void Changed(const TraceSettings& settings);
  void CancelRequested();

 private:
  void Show();
  void Change(const TraceSettings& settings);

  TraceSettings settings_;
  QComboBox* colour_mode_ = nullptr;
  QSpinBox* colour_count_ = nullptr;
  QSlider* threshold_slider_ = nullptr;
  QDoubleSpinBox* threshold_ = nullptr;
  QCheckBox* automatic_ = nullptr;
  QLabel* level_ = nullptr;
  QCheckBox* invert_ = nullptr;
  QSpinBox* turdsize_ = nullptr;
  QDoubleSpinBox* alphamax_ = nullptr;
  QCheckBox* opticurve_ = nullptr;
  QDoubleSpinBox* opttolerance_ = nullptr;
  QComboBox* turnpolicy_ = nullptr;
  QCheckBox* cleanup_ = nullptr;
  QSpinBox* radius_ = nullptr;
  QSpinBox* upscale_ = nullptr;
  QPushButton* defaults_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// Puts the panel in a dock at the window's right, wired to view: the view
// starts with the remembered settings, and every change reaches it and the
// settings file.
QDockWidget* AddTraceSettingsDock(QMainWindow& window, VectorView& view);

}  // namespace quillform
