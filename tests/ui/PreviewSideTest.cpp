// SPDX-License-Identifier: GPL-3.0-or-later
// The longest side a picture is shown at before it is shown reduced: twice
// the longer side of the view's screen in device pixels, at least 4096. The
// program runs on offscreen screens of known sizes (its own main), and each
// case opens a picture of exactly that side and one pixel more.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QStandardPaths>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "support/ScratchDir.h"
#include "ui/BitmapView.h"

namespace quillform {
namespace {

// The screens the program runs on, and the side each must give.
struct ScreenCase {
  const char* name;
  int width, height;
  int dpr;
  int side;
};
constexpr ScreenCase kScreens[] = {
    {"landscape", 3000, 2000, 1, 6000},
    {"portrait", 1500, 2600, 1, 5200},
    {"double density", 2400, 1000, 2, 9600},  // 4800 device pixels across
    {"small", 800, 600, 1, 4096},             // twice would be 1600: the floor
};

// Qt's offscreen platform reads its screens from a file like this one.
std::string ScreensConfig() {
  std::string json = "{\"screens\": [";
  int x = 0;
  for (const ScreenCase& s : kScreens) {
    if (x > 0) json += ", ";
    // Appended piece by piece: GCC 12 at -O3 misreads chains of + as overlapping copies.
    json.append("{\"name\": \"").append(s.name).append("\", \"x\": ").append(std::to_string(x));
    json.append(", \"y\": 0, \"width\": ").append(std::to_string(s.width));
    json.append(", \"height\": ").append(std::to_string(s.height));
    json.append(", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": ")
        .append(std::to_string(s.dpr))
        .append("}");
    x += s.width;
  }
  return json + "]}";
}

// A grey picture width x 2, which any reduction makes narrower.
std::string WidePgm(int width) {
  std::string pgm = "P5\n";
  pgm.append(std::to_string(width)).append(" 2\n255\n").append(static_cast<std::size_t>(width) * 2, '\x60');
  return pgm;
}

TEST(PreviewSide, IsTwiceTheLongerSideOfTheViewsScreen) {
  ASSERT_EQ(QGuiApplication::screens().size(), static_cast<qsizetype>(std::size(kScreens)));
  test::ScratchDir folder;
  for (const ScreenCase& s : kScreens) {
    SCOPED_TRACE(s.name);
    QScreen* screen = nullptr;
    for (QScreen* candidate : QGuiApplication::screens()) {
      if (candidate->name() == QLatin1String(s.name)) screen = candidate;
    }
    ASSERT_NE(screen, nullptr);
    BitmapView view;
    view.setScreen(screen);
    view.move(screen->geometry().topLeft() + QPoint(10, 10));
    view.resize(200, 200);
    view.show();
    ASSERT_EQ(view.screen(), screen);
    for (const int width : {s.side, s.side + 1}) {
      const std::string path =
          folder.Write(std::string("w").append(std::to_string(width)).append(".pgm"), WidePgm(width));
      view.OpenPath(path);
      ASSERT_FALSE(view.Raster().empty()) << width;
      if (width == s.side) {
        EXPECT_EQ(view.Raster().width, width) << "shown reduced at the side itself";
      } else {
        EXPECT_LT(view.Raster().width, width) << "shown in full beyond the side";
      }
    }
  }
}

}  // namespace
}  // namespace quillform

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The screens file lives as long as the run; the application reads it at start.
  char pattern[] = "/tmp/qf-screens-XXXXXX";
  const int fd = ::mkstemp(pattern);
  if (fd < 0) return 1;
  ::close(fd);
  std::ofstream(pattern) << quillform::ScreensConfig();
  const std::string platform = std::string("offscreen:configfile=") + pattern;
  setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
  QStandardPaths::setTestModeEnabled(true);
  int status = 1;
  {
    QApplication app(argc, argv);
    status = RUN_ALL_TESTS();
  }
  ::unlink(pattern);
  return status;
}
