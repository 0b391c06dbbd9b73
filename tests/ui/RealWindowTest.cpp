// SPDX-License-Identifier: GPL-3.0-or-later
// Quillform's window on a real X server (Xvfb, started by real_window.sh):
// a picture opened through the real file dialog by typing its path, traced,
// and exported through the real save dialog; the file is checked with
// pdfinfo and the window with a screenshot of the screen. And what a user
// meets in the dialogs: the pointers, names that are not UTF-8 chosen in
// the dialog or dropped, a cancel, and the window's title.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <string>

#include "app/Application.h"
#include "app/MenuTable.h"
#include "support/LoopWatchdog.h"
#include "support/ScratchDir.h"
#include "ui/BitmapView.h"
#include "ui/VectorView.h"

namespace quillform {
namespace {

QAbstractButton* AcceptButton(QFileDialog& dialog) {
  auto* box = dialog.findChild<QDialogButtonBox*>();
  if (box == nullptr) return nullptr;
  for (QAbstractButton* button : box->buttons()) {
    if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) return button;
  }
  return nullptr;
}

// Once the file dialog is up, types path into its name field and presses OK
// as soon as the dialog has caught up with it (it names its button "Open"
// while what it holds is a folder).
void TypeIntoNextDialog(const std::string& path, bool typed = false, int tries = 0) {
  if (tries > 400) {
    ADD_FAILURE() << "the file dialog never took " << path;
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    return;
  }
  auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  auto* name = dialog != nullptr ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
  QAbstractButton* ok = dialog != nullptr ? AcceptButton(*dialog) : nullptr;
  if (name != nullptr && ok != nullptr && dialog->isVisible()) {
    if (!typed) {
      // The whole path in one key event, as an input method delivers a
      // string: typed a key at a time, a slow machine lets the dialog act on
      // each "/" (move into the folder typed so far) while the rest arrives.
      // The dialog then moves into the path's folder and keeps the name.
      QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromStdString(path));
      QApplication::sendEvent(name, &key);
      typed = true;
    }
    if (ok->isEnabled() && ok->text() == QStringLiteral("OK")) {
      ok->click();
      return;
    }
  }
  QTimer::singleShot(50, [path, typed, tries] { TypeIntoNextDialog(path, typed, tries + 1); });
}

// Once a file dialog is up and shown, calls act with it (which answers it).
void WhenDialogShows(const std::function<void(QFileDialog&)>& act, int tries = 0) {
  auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  if (dialog != nullptr && dialog->isVisible() && QTest::qWaitForWindowExposed(dialog)) {
    act(*dialog);
    return;
  }
  if (tries > 400) {
    ADD_FAILURE() << "no file dialog showed";
    return;
  }
  QTimer::singleShot(50, [act, tries] { WhenDialogShows(act, tries + 1); });
}

QAbstractButton* RejectButton(QFileDialog& dialog) {
  auto* box = dialog.findChild<QDialogButtonBox*>();
  if (box == nullptr) return nullptr;
  for (QAbstractButton* button : box->buttons()) {
    if (box->buttonRole(button) == QDialogButtonBox::RejectRole) return button;
  }
  return nullptr;
}

// The window's title as the X server has it.
std::string XTitle(const QWidget& window) {
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"),
              {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_NAME")});
  if (!xprop.waitForFinished(20000)) return "xprop did not answer";
  return xprop.readAllStandardOutput().toStdString();
}

TEST(RealWindow, DialogsAndNamesAsADesktopUserMeetsThem) {
  test::ScratchDir folder;
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(Qt::white);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) picture.setPixel(x, y, qRgb(0, 0, 0));
  }
  // A name that is not UTF-8, as an older system or a memory card may leave.
  const std::string odd = folder.File("caf\xe9.png");
  ASSERT_TRUE(picture.save(QString::fromStdString(folder.File("plain.png"))));
  std::filesystem::rename(folder.File("plain.png"), odd);
  const std::string dropped = folder.File("dropped \xff.png");
  std::filesystem::copy_file(odd, dropped);

  ApplicationHooks hooks;
  bool ran = false;
  hooks.running = [&](MainWindow& window) {
    ran = true;
    window.resize(900, 600);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* bitmap = window.findChild<BitmapView*>();
    QStatusBar* status = window.statusBar();

    // Listed in the dialog and opened from it; meanwhile the pointer is busy
    // over the window only, normal over the dialog.
    bool listed = false;
    bool pointers_right = false;
    WhenDialogShows([&](QFileDialog& dialog) {
      pointers_right = QApplication::overrideCursor() == nullptr &&
                       dialog.cursor().shape() == Qt::ArrowCursor &&
                       window.cursor().shape() == Qt::WaitCursor;
      dialog.setDirectory(QString::fromStdString(folder.path().string()));
      auto* unlisted = dialog.findChild<QListWidget*>(QStringLiteral("namesNotUtf8"));
      if (unlisted == nullptr || unlisted->count() != 2 ||
          !QTest::qWaitFor([&] { return unlisted->isVisible(); })) {
        dialog.reject();
        return;
      }
      listed = unlisted->item(0)->text() == QStringLiteral("caf\\xE9.png");
      const QRect item = unlisted->visualItemRect(unlisted->item(0));
      QTest::mouseClick(unlisted->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
      QAbstractButton* ok = AcceptButton(dialog);
      if (ok != nullptr && ok->isEnabled()) {
        ok->click();
      } else {
        dialog.reject();
      }
    });
    window.findChild<QPushButton*>(QStringLiteral("Open bitmap"))->click();
    EXPECT_TRUE(listed);
    EXPECT_TRUE(pointers_right);
    EXPECT_EQ(bitmap->Raster().width, 40);
    EXPECT_EQ(status->currentMessage(), QStringLiteral(u"caf\\xE9.png: 40 × 20 pixels"));
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
    // The title names the picture, on the X server too.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("caf\\xE9.png - Quillform"));
    QTest::qWait(100);
    EXPECT_NE(XTitle(window).find("caf\\\\xE9.png - Quillform"), std::string::npos) << XTitle(window);

    // Dropped from a file manager, which percent-encodes the bytes.
    QMimeData data;
    data.setUrls({QUrl::fromEncoded("file://" + QByteArray::fromStdString(dropped).toPercentEncoding("/"))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    EXPECT_EQ(status->currentMessage(), QStringLiteral(u"dropped \\xFF.png: 40 × 20 pixels"));

    // A cancelled dialog answers in the status line instead of leaving the
    // line of the command before it.
    WhenDialogShows([](QFileDialog& dialog) {
      if (QAbstractButton* cancel = RejectButton(dialog)) cancel->click();
    });
    window.findChild<QPushButton*>(QStringLiteral("Export as pdf"))->click();
    EXPECT_EQ(status->currentMessage(), QStringLiteral("Nothing was exported"));
    WhenDialogShows([](QFileDialog& dialog) {
      if (QAbstractButton* cancel = RejectButton(dialog)) cancel->click();
    });
    window.findChild<QPushButton*>(QStringLiteral("Open bitmap"))->click();
    EXPECT_EQ(status->currentMessage(), QStringLiteral("No picture was opened"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("dropped \\xFF.png - Quillform"));
    FindMenuItem(*window.menuBar(), kMenuQuit)->trigger();
  };
  const test::LoopWatchdog watchdog(60000);
  EXPECT_EQ(RunApplication(hooks), 1);
  EXPECT_TRUE(ran);
}

TEST(RealWindow, OpenTraceAndExportThroughTheRealDialogs) {
  test::ScratchDir folder;
  // A picture made here: a black bar across the top half of the left half.
  QImage picture(300, 120, QImage::Format_RGB32);
  picture.fill(Qt::white);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 150; ++x) picture.setPixel(x, y, qRgb(0, 0, 0));
  }
  const std::string picture_path = folder.File("bar.png");
  ASSERT_TRUE(picture.save(QString::fromStdString(picture_path)));
  const std::string pdf = folder.File("bar-outlines.pdf");

  ApplicationHooks hooks;
  bool ran = false;
  hooks.running = [&](MainWindow& window) {
    ran = true;
    window.resize(900, 600);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    TypeIntoNextDialog(picture_path);
    window.findChild<QPushButton*>(QStringLiteral("Open bitmap"))->click();
    EXPECT_EQ(window.findChild<BitmapView*>()->Raster().width, 300);

    window.findChild<QPushButton*>(QStringLiteral("Trace"))->click();
    EXPECT_TRUE(QTest::qWaitFor([] { return !VectorViewObject->Tracing(); }));
    EXPECT_TRUE(window.statusBar()->currentMessage().startsWith(QStringLiteral("Traced ")));

    TypeIntoNextDialog(folder.File("bar-outlines"));  // the suffix comes from the dialog
    window.findChild<QPushButton*>(QStringLiteral("Export as pdf"))->click();
    EXPECT_TRUE(std::filesystem::exists(pdf));

    // What the screen shows: the vector view's top-left quarter black, the
    // rest of it white.
    QTest::qWait(300);
    const std::string shot = folder.File("screen.png");
    QProcess import;
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-window"), QStringLiteral("root"), QString::fromStdString(shot)});
    ASSERT_TRUE(import.waitForFinished(20000));
    ASSERT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
    const QImage screen(QString::fromStdString(shot));
    ASSERT_FALSE(screen.isNull());
    auto* vector = window.findChild<VectorView*>();
    const QRect inner = vector->contentsRect();
    const auto at = [&](double fx, double fy) {
      const QPoint p = vector->mapToGlobal(QPoint(inner.left() + static_cast<int>(fx * inner.width()),
                                                  inner.top() + static_cast<int>(fy * inner.height())));
      return qGray(screen.pixel(p));
    };
    EXPECT_LT(at(0.25, 0.25), 64);
    EXPECT_GT(at(0.75, 0.25), 192);
    EXPECT_GT(at(0.25, 0.75), 192);
    if (const char* keep = std::getenv("QUILLFORM_SCREENSHOT")) {
      std::filesystem::copy_file(shot, keep, std::filesystem::copy_options::overwrite_existing);
    }
    FindMenuItem(*window.menuBar(), kMenuQuit)->trigger();
  };
  const test::LoopWatchdog watchdog(60000);
  EXPECT_EQ(RunApplication(hooks), 1);
  EXPECT_TRUE(ran);

  QProcess info;
  info.start(QStringLiteral("pdfinfo"), {QString::fromStdString(pdf)});
  ASSERT_TRUE(info.waitForFinished(20000));
  EXPECT_TRUE(info.readAllStandardOutput().contains("Page size:       300 x 120 pts"));
}

}  // namespace
}  // namespace quillform

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "no X display: run through real_window.sh\n");
    return 77;
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Quillform"));
  QCoreApplication::setOrganizationName(QStringLiteral("Quillform"));
  return RUN_ALL_TESTS();
}
