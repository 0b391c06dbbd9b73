// The toolkit's settings for this application: widget style and font,
// remembered with QSettings and applied at start.
#pragma once

#include <QDialog>

class QComboBox;
class QFontComboBox;
class QSpinBox;

namespace quillform {

// Applies the remembered style and font, if any, to the running application.
void ApplyToolkitSettings();

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SettingsDialog(QWidget* parent = nullptr);

  void accept() override;

 private:
  QComboBox* style_;
  QFontComboBox* font_;
  QSpinBox* size_;
};

}  // namespace quillform
