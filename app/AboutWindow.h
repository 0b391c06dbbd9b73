// SPDX-License-Identifier: GPL-3.0-or-later
// The about window and the facts it shows about the application.
#pragma once

#include <QDialog>

class QHideEvent;

namespace quillform {

inline constexpr char kAppTitle[] = "Quillform";
inline constexpr char kAppVersion[] = "1.0";
inline constexpr char kAppAuthor[] = "The Quillform developers";
inline constexpr char kAppCopyright[] = "Copyright \xC2\xA9 2014-2026 The Quillform developers";
inline constexpr char kAppLicence[] =
    QT_TRANSLATE_NOOP("quillform::AboutWindow",
                      "Quillform is free software under the GNU General Public License, version 3 or later.");
inline constexpr char kAppDescription[] =
    QT_TRANSLATE_NOOP("quillform::AboutWindow", "A bitmap to vector tracer with Qt-Gui");

// "$VER: 1.0 (10.07.14) Quillform" followed by a blank and the rights notice.
[[nodiscard]] QString VersionString();

class AboutWindow : public QDialog {
  Q_OBJECT

 public:
  explicit AboutWindow(QWidget* parent = nullptr);
  ~AboutWindow() override;

 public slots:
  // Opens the window, or raises it when it is already open. The command's
  // name is the menu's; it is not meant to override QDialog::open.
  void Open();  // NOLINT(bugprone-virtual-near-miss)

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void SaveGeometry();
};

}  // namespace quillform
