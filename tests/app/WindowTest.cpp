// SPDX-License-Identifier: GPL-3.0-or-later
// The views inside the real main window: pictures dropped on it or named at
// start take the same road as a chosen one, and the status line tells.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include <functional>
#include <string>

#include "app/Application.h"
#include "app/MenuTable.h"
#include "support/LoopWatchdog.h"
#include "support/ScratchDir.h"
#include "ui/BitmapView.h"
#include "ui/VectorView.h"
#include "ui/ViewLink.h"

namespace quillform {
namespace {

// The pixel data holds NUL bytes, so the tests build the file from this array with a length of
// `sizeof kTinyPpm - 1`, which is 17: 11 bytes of header and two pixels of 3 bytes. A string made
// from the bare pointer would stop at the first NUL and lose the pixels.
constexpr char kTinyPpm[] = "P6\n2 1\n255\n\0\0\0\xff\xff\xff";

// Runs the application with inspect called once its window shows, then quits
// from the menu. A watchdog ends a loop that does not stop by itself.
void RunWindow(const std::function<void(MainWindow&)>& inspect, const std::string& start_picture = {}) {
  ApplicationHooks hooks;
  bool inspected = false;
  // The hook captures locals by reference, which holds because RunApplication is called and
  // returns within this function.
  hooks.running = [&](MainWindow& window) {
    inspect(window);
    // A failed ASSERT_ in inspect returns from inspect alone, so control still comes here and the
    // window is still asked to quit.
    inspected = true;
    FindMenuItem(*window.menuBar(), kMenuQuit)->trigger();
  };
  // Declared before the call so that it is alive for the whole run of the loop.
  const test::LoopWatchdog watchdog(10000);
  EXPECT_EQ(RunApplication(hooks, start_picture), 1);
  // Without this check, a run whose hook was never called would skip the checks in inspect
  // unnoticed.
  EXPECT_TRUE(inspected);
}

TEST(MainWindowPictures, ADroppedPictureOpensLikeAChosenOne) {
  test::ScratchDir folder;
  const std::string first = folder.Write("first.ppm", std::string(kTinyPpm, sizeof kTinyPpm - 1));
  const std::string second = folder.Write("second.ppm", std::string(kTinyPpm, sizeof kTinyPpm - 1));
  RunWindow([&](MainWindow& window) {
    auto* bitmap = window.findChild<BitmapView*>();
    ASSERT_NE(bitmap, nullptr);
    QMimeData data;
    // Both files hold the same picture, so the size checks below cannot tell which one was opened;
    // the name in the status line does.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(first)),
                  QUrl::fromLocalFile(QString::fromStdString(second))});
    // As a drag arrives: it enters, is accepted, and drops.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once and returns after the handlers have run, so the result can be
    // checked on the next line. The events only point to `data`, which therefore has to outlive
    // them.
    QApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    EXPECT_EQ(bitmap->Raster().width, 2);
    ASSERT_NE(VectorViewObject, nullptr);
    EXPECT_EQ(VectorViewObject->BitmapWidth(), 2);
    const QString status = window.statusBar()->currentMessage();
    // Only the start is compared, because two files were dropped and the note about them follows
    // the size.
    EXPECT_TRUE(status.startsWith(QStringLiteral(u"first.ppm: 2 × 1 pixels"))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("only the first"))) << status.toStdString();
  });
}

// The note about the files left unopened: none for one file, the whole
// count for several.
TEST(MainWindowPictures, TheStatusLineCountsTheDroppedFilesOnlyWhenThereAreSeveral) {
  test::ScratchDir folder;
  QList<QUrl> urls;
  for (const char* name : {"first.ppm", "second.ppm", "third.ppm"}) {
    urls.push_back(QUrl::fromLocalFile(
        QString::fromStdString(folder.Write(name, std::string(kTinyPpm, sizeof kTinyPpm - 1)))));
  }
  // The texts are UTF-16 literals because of the multiplication sign. They are compared in full,
  // so the one-file case also proves that no note is added.
  const struct {
    int files;
    const char16_t* status;
  } cases[] = {
      {1, u"first.ppm: 2 × 1 pixels"},
      {2, u"first.ppm: 2 × 1 pixels (2 files were dropped; only the first was opened)"},
      {3, u"first.ppm: 2 × 1 pixels (3 files were dropped; only the first was opened)"},
  };
  // One window serves all the cases, so each drop after the first replaces a picture that is
  // already open.
  RunWindow([&](MainWindow& window) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.files);
      // Emptied first, so that the message compared below comes from this case's drop and not from
      // an earlier one.
      window.statusBar()->clearMessage();
      QMimeData data;
      // Takes the first c.files entries, so first.ppm leads every drop and is the name expected in
      // each status.
      data.setUrls(urls.mid(0, c.files));
      QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&window, &enter);
      QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&window, &drop);
      EXPECT_EQ(window.statusBar()->currentMessage().toStdString(),
                QString::fromUtf16(c.status).toStdString());
    }
  });
}

// The View menu's keys act on both views at once.
TEST(MainWindowPictures, TheZoomKeysZoomAndFitBothViews) {
  test::ScratchDir folder;
  // One byte per pixel, 40 * 20 = 800 bytes of the same grey.
  const std::string picture = folder.Write("grey.pgm", "P5\n40 20\n255\n" + std::string(40 * 20, '\x60'));
  RunWindow(
      [&](MainWindow& window) {
        auto* bitmap = window.findChild<BitmapView*>();
        auto* vector = window.findChild<VectorView*>();
        // Compares addresses: both views must hold the very same ViewLink, not two with equal
        // values. The checks below then need to read only one of them.
        ASSERT_EQ(&bitmap->Link(), &vector->Link()) << "the views move together";
        const ViewLink& link = bitmap->Link();
        window.activateWindow();
        // Qt matches shortcuts only for the active window, so keys sent earlier could be lost.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_TRUE(link.Fitted());
        const QRect inner = bitmap->InnerRect();
        // The smaller ratio is the one at which the whole picture fits. An inner area of 400 by
        // 300, say, gives min(10, 15) = 10. The divisors are doubles to keep the fraction.
        const double fitted = std::min(inner.width() / 40.0, inner.height() / 20.0);

        // The steps build on each other, so their order matters: plus and equal each multiply the
        // zoom by kZoomStep, minus takes one step back, 1 sets the zoom to exactly 1.0, and 0
        // returns to the fitted state.
        const struct {
          Qt::Key key;
          bool fitted;
          double zoom;  // when not fitted
        } steps[] = {
            {Qt::Key_Plus, false, fitted * kZoomStep},
            {Qt::Key_Equal, false, fitted * kZoomStep * kZoomStep},
            {Qt::Key_Minus, false, fitted * kZoomStep},
            {Qt::Key_1, false, 1.0},
            {Qt::Key_0, true, 0.0},
        };
        for (const auto& step : steps) {
          QTest::keyClick(&window, step.key, Qt::ControlModifier);
          EXPECT_EQ(link.Fitted(), step.fitted) << QKeySequence(step.key).toString().toStdString();
          // In the fitted state the zoom is not compared; the 0.0 in the table is only a filler.
          if (!step.fitted) {
            EXPECT_NEAR(link.Zoom(), step.zoom, 1e-6);
          }
        }
        QAction* overlay = FindMenuItem(*window.menuBar(), kMenuOverlay);
        // Pressed twice to check both directions. Each time the shared link and the tick in the
        // menu have to agree.
        QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
        EXPECT_TRUE(link.Overlay());
        EXPECT_TRUE(overlay->isChecked());
        QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier);
        EXPECT_FALSE(link.Overlay());
        EXPECT_FALSE(overlay->isChecked());
      },
      picture);
}

TEST(MainWindowPictures, APictureNamedAtStartIsOpenedAndTraceReportsToTheStatusLine) {
  test::ScratchDir folder;
  const std::string picture = folder.Write("start.ppm", std::string(kTinyPpm, sizeof kTinyPpm - 1));
  RunWindow(
      [&](MainWindow& window) {
        // The picture is already open when the running hook is called, so nothing is waited for
        // here.
        EXPECT_EQ(window.findChild<BitmapView*>()->Raster().width, 2);
        EXPECT_EQ(VectorViewObject->BitmapHeight(), 1);
        // findChild matches the object name, not the button's label.
        window.findChild<QPushButton*>(QStringLiteral("Trace"))->click();
        // qWaitFor keeps the event loop turning until the trace is over. If its time runs out it
        // returns false, and the assert stops the check before the status line is read.
        ASSERT_TRUE(QTest::qWaitFor([] { return !VectorViewObject->Tracing(); }));
        const QString status = window.statusBar()->currentMessage();
        EXPECT_TRUE(status.startsWith(QStringLiteral("Traced "))) << status.toStdString();
      },
      picture);
}

// A file manager hands a name that is not UTF-8 percent-encoded, byte for
// byte; the window opens that very file, whether dropped or named at start,
// and its title names it.
TEST(MainWindowPictures, NamesThatAreNotUtf8ReachTheirFileOnEveryRoad) {
  test::ScratchDir folder;
  const std::string odd = folder.Write("caf\xe9 \xff.ppm", std::string(kTinyPpm, sizeof kTinyPpm - 1));
  // Built from the raw bytes: 0xe9 becomes %E9, the space %20 and 0xff %FF, while "/" is left
  // alone so that the path keeps its parts. Going through QString::fromStdString would read the
  // name as UTF-8 and lose the two odd bytes.
  const QUrl url = QUrl::fromEncoded("file://" + QByteArray::fromStdString(odd).toPercentEncoding("/"));
  // Characters that a URL must encode arrive as themselves.
  const std::string marked = folder.Write("50% #1?.ppm", std::string(kTinyPpm, sizeof kTinyPpm - 1));
  RunWindow([&](MainWindow& window) {
    // No picture was named at start, so the title is the bare program name.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quillform"));
    QMimeData marked_data;
    marked_data.setUrls({QUrl::fromLocalFile(QString::fromStdString(marked))});
    QDragEnterEvent marked_enter(QPoint(20, 20), Qt::CopyAction, &marked_data, Qt::LeftButton,
                                 Qt::NoModifier);
    QApplication::sendEvent(&window, &marked_enter);
    QDropEvent marked_drop(QPointF(20, 20), Qt::CopyAction, &marked_data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &marked_drop);
    // The name must appear undecoded and whole: "%" starts no escape, and "#" and "?" do not end
    // the path.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("50% #1?.ppm - Quillform"));
    QMimeData data;
    data.setUrls({url});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    EXPECT_EQ(window.findChild<BitmapView*>()->Raster().width, 2);
    EXPECT_EQ(VectorViewObject->BitmapWidth(), 2);
    const QString status = window.statusBar()->currentMessage();
    EXPECT_TRUE(status.endsWith(QStringLiteral(u"2 × 1 pixels"))) << status.toStdString();
    // Only the end is compared, which leaves open how the bytes that are not UTF-8 are displayed.
    EXPECT_TRUE(window.windowTitle().endsWith(QStringLiteral(".ppm - Quillform")))
        << window.windowTitle().toStdString();
  });
  // A second run with a fresh window, where the raw bytes are passed as the start picture without
  // any URL.
  RunWindow(
      [&](MainWindow& window) {
        EXPECT_EQ(window.findChild<BitmapView*>()->Raster().width, 2);
        EXPECT_EQ(VectorViewObject->BitmapHeight(), 1);
      },
      odd);
}

TEST(MainWindowPictures, TheTitleNamesThePictureOpenAndKeepsItWhenAnOpenFails) {
  test::ScratchDir folder;
  const std::string cat = folder.Write("cat.ppm", std::string(kTinyPpm, sizeof kTinyPpm - 1));
  // Stops after the size line, with neither a maximum value nor pixels.
  const std::string bad = folder.Write("bad.ppm", "P6\n2 1\n");
  RunWindow(
      [&](MainWindow& window) {
        EXPECT_EQ(window.windowTitle(), QStringLiteral("cat.ppm - Quillform"));
        // Called on the view directly; the window's title and status line must still follow the
        // outcome.
        window.findChild<BitmapView*>()->OpenPictureFile(bad);
        EXPECT_TRUE(
            window.statusBar()->currentMessage().startsWith(QStringLiteral("Could not open bad.ppm")));
        EXPECT_EQ(window.windowTitle(), QStringLiteral("cat.ppm - Quillform"));
      },
      cat);
}

}  // namespace
}  // namespace quillform
