// SPDX-License-Identifier: GPL-3.0-or-later
// main() for GoogleTest programs that need a QApplication: one for the whole
// run, offscreen, with settings kept apart from the user's own and from
// every other test program's: ctest runs each test in a process of its own,
// many at once, and a shared settings file would let one test's remembered
// folder or size show up in another's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Quillform"));
  QCoreApplication::setOrganizationName(QStringLiteral("Quillform"));
  const QTemporaryDir settings(QDir::tempPath() + QStringLiteral("/quillform-test-settings-XXXXXX"));
  if (!settings.isValid()) return 1;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  return RUN_ALL_TESTS();
}
