// SPDX-License-Identifier: GPL-3.0-or-later
// Builds the user interface, runs the event loop until the user quits, and
// tears the interface down again in a fixed order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QMainWindow>

class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;

namespace quillform {

// The pieces of the interface in the order they are built. A test names one
// in ApplicationHooks::fail_at to make exactly that piece fail.
enum class BuildStep {
  VectorViewClass,
  BitmapViewClass,
  MenuStrip,
  LabelRow,
  BitmapView,
  BitmapGroup,
  VectorView,
  VectorGroup,
  ViewRow,
  TraceButton,
  TraceRow,
  CommandButtons,
  CommandRow,
  Column,
  MainWindow,
  AboutWindow,
  Application,
  None,
};

// The text written to standard output when the interface cannot be built.
inline constexpr char kCannotBuildMessage[] = "Die Applikation kann nicht generiert werden !\n";

// The main window. Its close control asks the event loop to end; the window
// itself is closed by the teardown. Picture files dropped on it are handed on.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  MainWindow();
  ~MainWindow() override;

  // Saves the place and size and closes the window for good.
  void CloseForTeardown();

 signals:
  void CloseRequested();
  // Local files dropped on the window, in the order the drop listed them,
  // named as the file system has them (bytes, not necessarily UTF-8).
  void FilesDropped(const QList<QByteArray>& paths);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool closing_ = false;
};

struct ApplicationHooks {
  BuildStep fail_at = BuildStep::None;
  // Called once the event loop is running, with the open main window.
  std::function<void(MainWindow&)> running;
  // Receives one line per teardown step, in order, saying what was found.
  std::vector<std::string>* teardown_log = nullptr;
  // Sees every command a notification sends: its target and the command's
  // name (the target's slot, or "AboutToolkit" / "OpenSettings" for the
  // application). Returning false keeps the command from running, so a test
  // can record what was sent without opening requesters.
  std::function<bool(const QObject& target, const char* command)> sending;
};

// Returns 1 after the user quit and everything was released, 0 when the
// interface could not be built (after writing kCannotBuildMessage). Needs the
// QApplication to exist. A start_picture (a file name as the file system
// has it) is opened once the window shows, as if chosen in the requester.
int RunApplication(const ApplicationHooks& hooks = {}, const std::string& start_picture = {});

}  // namespace quillform
