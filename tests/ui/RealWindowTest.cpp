// Quillform's window on a real X server (Xvfb, started by real_window.sh):
// a picture opened through the real file dialog by typing its path, traced,
// and exported through the real save dialog; the file is checked with
// pdfinfo and the window with a screenshot of the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <string>

#include "app/Application.h"
#include "app/MenuTable.h"
#include "ui/BitmapView.h"
#include "ui/VectorView.h"
#include "UiTestSupport.h"

namespace quillform {
namespace {

// Types path into the file dialog once it is up, and presses Return.
void TypeIntoNextDialog(const std::string& path) {
  auto attempt = std::make_shared<std::function<void()>>();
  *attempt = [path, attempt] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    auto* name = dialog != nullptr ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
    if (name == nullptr || !dialog->isVisible()) {
      QTimer::singleShot(50, *attempt);
      return;
    }
    QTest::keyClicks(name, QString::fromStdString(path));
    QTest::keyClick(name, Qt::Key_Return);
  };
  QTimer::singleShot(50, *attempt);
}

TEST(RealWindow, OpenTraceAndExportThroughTheRealDialogs) {
  TempFolder folder;
  // A picture made here: a black bar across the top half of the left half.
  QImage picture(300, 120, QImage::Format_RGB32);
  picture.fill(Qt::white);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 150; ++x) picture.setPixel(x, y, qRgb(0, 0, 0));
  }
  const std::string picture_path = folder.Path("bar.png");
  ASSERT_TRUE(picture.save(QString::fromStdString(picture_path)));
  const std::string pdf = folder.Path("bar-outlines.pdf");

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
    EXPECT_TRUE(window.statusBar()->currentMessage().startsWith(QStringLiteral("Traced ")));

    TypeIntoNextDialog(folder.Path("bar-outlines"));  // the suffix comes from the dialog
    window.findChild<QPushButton*>(QStringLiteral("Export as pdf"))->click();
    EXPECT_TRUE(std::filesystem::exists(pdf));

    // What the screen shows: the vector view's top-left quarter black, the
    // rest of it white.
    QTest::qWait(300);
    const std::string shot = folder.Path("screen.png");
    QProcess import;
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                           QString::fromStdString(shot)});
    ASSERT_TRUE(import.waitForFinished(20000));
    ASSERT_EQ(import.exitCode(), 0) << import.readAllStandardError().toStdString();
    const QImage screen(QString::fromStdString(shot));
    ASSERT_FALSE(screen.isNull());
    auto* vector = window.findChild<VectorView*>();
    const QRect inner = vector->contentsRect();
    const auto at = [&](double fx, double fy) {
      const QPoint p = vector->mapToGlobal(
          QPoint(inner.left() + static_cast<int>(fx * inner.width()), inner.top() + static_cast<int>(fy * inner.height())));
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
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    ADD_FAILURE() << "the window did not finish within 60 s";
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    QCoreApplication::exit(0);
  });
  watchdog.start(60000);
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
