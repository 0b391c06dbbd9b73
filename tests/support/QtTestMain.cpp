// SPDX-License-Identifier: GPL-3.0-or-later
// main() for GoogleTest programs that need a QApplication: one for the whole
// run, offscreen, with settings kept apart from the user's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Quillform"));
  QCoreApplication::setOrganizationName(QStringLiteral("Quillform"));
  return RUN_ALL_TESTS();
}
