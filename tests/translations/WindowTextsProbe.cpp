// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the window as the program does, in the locale of its environment,
// and prints what the user reads: the Trace button, the first menu's title,
// and the status line after Trace is pressed with no picture open. Then it
// quits. languages.sh runs it under German and under the C locale.
#include <QApplication>
#include <QCoreApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>

#include <cstdio>
#include <cstdlib>

#include "app/Application.h"

namespace {

void Print(const char* what, const QString& text) {
  std::printf("%s: %s\n", what, text.toUtf8().constData());
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QStandardPaths::setTestModeEnabled(true);
  QApplication application(argc, argv);
  quillform::ApplicationHooks hooks;
  hooks.running = [](quillform::MainWindow& window) {
    auto* trace = window.findChild<QPushButton*>(QStringLiteral("Trace"));
    Print("button", trace != nullptr ? trace->text() : QStringLiteral("(no Trace button)"));
    const auto* menus = qobject_cast<QMenuBar*>(window.menuWidget());
    Print("menu", menus != nullptr && !menus->actions().isEmpty() ? menus->actions().front()->text()
                                                                  : QStringLiteral("(no menu)"));
    if (trace != nullptr) trace->click();
    Print("status", window.statusBar()->currentMessage());
    std::fflush(stdout);
    QCoreApplication::exit(0);
  };
  return quillform::RunApplication(hooks) == 1 ? 0 : 1;
}
