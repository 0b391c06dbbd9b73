// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AboutWindow.h"

#include <QDialogButtonBox>
#include <QHideEvent>
#include <QLabel>
#include <QSettings>
#include <QVBoxLayout>

#include "app/SettingsDialog.h"

namespace quillform {

namespace {
// Builds a dialog of centred, selectable text lines and keeps its place and size in the settings
// between runs. The constructor restores the geometry; hiding the window, or destroying it while
// still visible, writes it back under the same key.
constexpr char kGeometryKey[] = "Quillform2";
}

QString VersionString() {
  // Decoded as UTF-8 because the notice holds the bytes C2 A9, which must become one sign.
  return QStringLiteral("$VER: 1.0 (10.07.14) Quillform ") + QString::fromUtf8(kAppCopyright);
}

AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutWindow"));
  setWindowTitle(tr("About %1").arg(QString::fromUtf8(kAppTitle)));
  auto* layout = new QVBoxLayout(this);
  auto add = [&](const QString& text, const char* name) {
    auto* label = new QLabel(text, this);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignHCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label);
  };
  add(QStringLiteral("<b>%1</b>").arg(QString::fromUtf8(kAppTitle)), "title");
  add(tr("Version %1").arg(QString::fromUtf8(kAppVersion)), "version");
  add(VersionString(), "versionString");
  // The header marks this text for translation under this class's context, where tr looks it up.
  add(tr(kAppDescription), "description");
  add(tr("Author: %1").arg(QString::fromUtf8(kAppAuthor)), "author");
  add(QString::fromUtf8(kAppCopyright), "copyright");
  add(tr(kAppLicence), "licence");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Close has the reject role, so its click arrives as rejected.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  layout->addWidget(buttons);
  // With nothing stored the array is empty, restoreGeometry fails and the default size stays.
  restoreGeometry(QSettings().value(kGeometryKey).toByteArray());
}

AboutWindow::~AboutWindow() {
  // Once this destructor ends, a hide by the base class no longer reaches the hideEvent override,
  // so an open window must save here.
  if (isVisible()) SaveGeometry();
}

void AboutWindow::SaveGeometry() {
  QSettings settings;
  settings.setValue(kGeometryKey, saveGeometry());
  SaveSettings(settings);
}

// Spontaneous hides come from the window system, such as minimising, and save nothing.
void AboutWindow::hideEvent(QHideEvent* event) {
  // Closing it (button, Escape, close control) remembers where it was.
  if (!event->spontaneous()) SaveGeometry();
  QDialog::hideEvent(event);
}

void AboutWindow::Open() {  // NOLINT(bugprone-virtual-near-miss)
  show();
  raise();
  activateWindow();
}

}  // namespace quillform
