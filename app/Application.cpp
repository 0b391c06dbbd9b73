// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Application.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>

#include "app/AboutWindow.h"
#include "app/BreakSignal.h"
#include "app/MenuTable.h"
#include "app/SettingsDialog.h"
#include "app/StatusLine.h"
#include "ui/BitmapView.h"
#include "ui/TraceSettingsPanel.h"
#include "ui/VectorView.h"
#include "ui/ViewLink.h"
#include "util/Translations.h"

namespace quillform {

namespace {

constexpr char kMainGeometryKey[] = "Quillform1";

void Log(const ApplicationHooks& hooks, std::string line) {
  if (hooks.teardown_log != nullptr) hooks.teardown_log->push_back(std::move(line));
}

// A view class: exists before any object of it and is deleted after the last
// one is gone, which its deletion checks and reports.
class ViewClass {
 public:
  ViewClass(const char* name, int (*live)(), const ApplicationHooks& hooks)
      : name_(name), live_(live), hooks_(hooks) {}
  ~ViewClass() {
    Log(hooks_, std::string(name_) + " class deleted, " + std::to_string(live_()) + " objects left");
  }
  ViewClass(const ViewClass&) = delete;
  ViewClass& operator=(const ViewClass&) = delete;

 private:
  const char* name_;
  int (*live_)();
  const ApplicationHooks& hooks_;
};

// A text display written in the toolkit's escape notation: "\033c" centres,
// "\033l" and "\033r" align left and right.
// The texts are translated without their escape codes.
std::unique_ptr<QLabel> MakeText(const char* text) {
  QString label = QString::fromUtf8(text);
  Qt::Alignment alignment = Qt::AlignLeft;
  if (label.size() >= 2 && label[0] == QChar(0x1b)) {
    const QChar code = label[1];
    if (code == u'c') alignment = Qt::AlignHCenter;
    if (code == u'r') alignment = Qt::AlignRight;
    label.remove(0, 2);
  }
  label = QCoreApplication::translate("MainWindow", label.toUtf8().constData());
  auto widget = std::make_unique<QLabel>(label);
  widget->setAlignment(alignment | Qt::AlignVCenter);
  widget->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  widget->setAutoFillBackground(true);
  widget->setBackgroundRole(QPalette::Base);
  return widget;
}

std::unique_ptr<QPushButton> MakeButton(const char* text) {
  // Found by its English label (kNotifications), shown in the user's language.
  auto button = std::make_unique<QPushButton>(QCoreApplication::translate("MainWindow", text));
  button->setObjectName(QString::fromUtf8(text));
  button->setAutoDefault(false);
  return button;
}

// A row (or column) that takes its children, or nothing when one is missing:
// the children already built are then released with it.
template <typename Layout>
std::unique_ptr<QWidget> MakeGroup(std::vector<std::unique_ptr<QWidget>> children) {
  for (const auto& child : children) {
    if (child == nullptr) return nullptr;
  }
  auto group = std::make_unique<QWidget>();
  auto* layout = new Layout(group.get());
  layout->setContentsMargins(0, 0, 0, 0);
  for (auto& child : children) layout->addWidget(child.release());
  return group;
}

std::unique_ptr<QWidget> MakeFramedGroup(std::unique_ptr<QWidget> view) {
  if (view == nullptr) return nullptr;
  auto group = std::make_unique<QGroupBox>();
  auto* layout = new QVBoxLayout(group.get());
  layout->addWidget(view.release());
  return group;
}

// Everything the application object owns; releasing it releases them all.
struct ApplicationTree {
  std::unique_ptr<MainWindow> main_window;
  std::unique_ptr<AboutWindow> about_window;
  std::unique_ptr<SettingsDialog> settings_window;  // made when first opened
};

template <typename T>
std::unique_ptr<T> Build(BuildStep step, const ApplicationHooks& hooks) {
  if (hooks.fail_at == step) return nullptr;
  return std::make_unique<T>();
}

// What a notification reaches.
enum class Target { Application, AboutWindow, BitmapView, VectorView, Views };

// One notification: a menu item (by its user data) or a button (by its
// label, when menu_item is 0), and the command it sends to its target: the
// target's slot of that name, or one of the application's two requests.
struct Notification {
  const char* source;
  std::intptr_t menu_item;
  Target target;
  const char* command;
};

constexpr std::array kNotifications{
    Notification{"About Q&t...", kMenuAboutToolkit, Target::Application, "AboutToolkit"},
    Notification{"&Qt...", kMenuToolkitSettings, Target::Application, "OpenSettings"},
    Notification{"&About...", kMenuAbout, Target::AboutWindow, "Open"},
    Notification{"&Open...", kMenuOpen, Target::BitmapView, "OpenPicture"},
    Notification{"Zoom &in", kMenuZoomIn, Target::Views, "ZoomIn"},
    Notification{"Zoom &out", kMenuZoomOut, Target::Views, "ZoomOut"},
    Notification{"&Fit to view", kMenuFitToView, Target::Views, "FitToView"},
    Notification{"&Actual size (100 %)", kMenuActualSize, Target::Views, "ActualSize"},
    Notification{"Outlines over the &picture", kMenuOverlay, Target::Views, "ToggleOverlay"},
    Notification{"Trace", 0, Target::VectorView, "Trace"},
    Notification{"Open bitmap", 0, Target::BitmapView, "OpenPicture"},
    Notification{"Export as pdf", 0, Target::VectorView, "ExportPdf"},
    Notification{"Export as svg", 0, Target::VectorView, "ExportSvg"},
    Notification{"Export as eps", 0, Target::VectorView, "ExportEps"},
};

// What the notifications need to reach inside a built tree.
struct TreeParts {
  std::array<QLabel*, 2> labels{};  // "Bitmap" and "Vector"
  BitmapView* bitmap = nullptr;
  VectorView* vector = nullptr;
  ViewLink* views = nullptr;  // zoom, position and overlay of both views
  QPushButton* trace = nullptr;
  std::array<QPushButton*, 4> command{};
};

std::unique_ptr<QWidget> BuildLabelRow(const ApplicationHooks& hooks, TreeParts& parts) {
  if (hooks.fail_at == BuildStep::LabelRow) return nullptr;
  std::vector<std::unique_ptr<QWidget>> labels;
  // MakeText translates "Bitmap" and "Vector".
  static_cast<void>(QT_TRANSLATE_NOOP("MainWindow", "Bitmap"));
  static_cast<void>(QT_TRANSLATE_NOOP("MainWindow", "Vector"));
  for (const char* text : {"\033cBitmap", "\033cVector"}) {
    std::unique_ptr<QLabel> label = MakeText(text);
    parts.labels[labels.size()] = label.get();
    labels.push_back(std::move(label));
  }
  return MakeGroup<QHBoxLayout>(std::move(labels));
}

// Each view is named for assistive tools as its label reads, and the label
// is linked to it.
void NameTheViews(const TreeParts& parts) {
  const std::array<QWidget*, 2> views{parts.bitmap, parts.vector};
  const std::array<const char*, 2> what{QT_TRANSLATE_NOOP("MainWindow", "The opened picture"),
                                        QT_TRANSLATE_NOOP("MainWindow", "The traced outlines")};
  for (std::size_t i = 0; i < views.size(); ++i) {
    views[i]->setAccessibleName(parts.labels[i]->text());
    views[i]->setAccessibleDescription(QCoreApplication::translate("MainWindow", what[i]));
    parts.labels[i]->setBuddy(views[i]);
  }
}

// At the first start (nothing remembered) the window takes a good share of
// its screen, centred, so a picture can be seen at once; never less than
// its parts need.
void SizeForFirstStart(QWidget& window) {
  const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect room = screen->availableGeometry();
  const QSize share(room.width() * 3 / 5, room.height() * 7 / 10);
  const QSize size = share.expandedTo(window.minimumSizeHint()).boundedTo(room.size());
  window.resize(size);
  window.move(room.center() - QPoint(size.width() / 2, size.height() / 2));
}

// The two views, each framed, side by side.
std::unique_ptr<QWidget> BuildViewRow(const ApplicationHooks& hooks, TreeParts& parts) {
  auto bitmap_view = Build<BitmapView>(BuildStep::BitmapView, hooks);
  parts.bitmap = bitmap_view.get();
  std::unique_ptr<QWidget> bitmap_group;
  if (hooks.fail_at != BuildStep::BitmapGroup) bitmap_group = MakeFramedGroup(std::move(bitmap_view));
  auto vector_view = Build<VectorView>(BuildStep::VectorView, hooks);
  parts.vector = vector_view.get();
  std::unique_ptr<QWidget> vector_group;
  if (hooks.fail_at != BuildStep::VectorGroup) vector_group = MakeFramedGroup(std::move(vector_view));
  if (hooks.fail_at == BuildStep::ViewRow) return nullptr;
  std::vector<std::unique_ptr<QWidget>> groups;
  groups.push_back(std::move(bitmap_group));
  groups.push_back(std::move(vector_group));
  auto row = MakeGroup<QHBoxLayout>(std::move(groups));
  if (row != nullptr) {
    // The two views move together: the same part of the picture on both sides.
    parts.views = new ViewLink(row.get());
    parts.bitmap->SetLink(parts.views);
    parts.vector->SetLink(parts.views);
  }
  return row;
}

std::unique_ptr<QWidget> BuildTraceRow(const ApplicationHooks& hooks, TreeParts& parts) {
  std::unique_ptr<QPushButton> trace_button;
  if (hooks.fail_at != BuildStep::TraceButton)
    trace_button = MakeButton(QT_TRANSLATE_NOOP("MainWindow", "Trace"));
  parts.trace = trace_button.get();
  if (hooks.fail_at == BuildStep::TraceRow) return nullptr;
  std::vector<std::unique_ptr<QWidget>> buttons;
  buttons.push_back(std::move(trace_button));
  return MakeGroup<QHBoxLayout>(std::move(buttons));
}

std::unique_ptr<QWidget> BuildCommandRow(const ApplicationHooks& hooks, TreeParts& parts) {
  std::vector<std::unique_ptr<QWidget>> commands;
  const std::array<const char*, 4> command_labels{
      QT_TRANSLATE_NOOP("MainWindow", "Open bitmap"), QT_TRANSLATE_NOOP("MainWindow", "Export as pdf"),
      QT_TRANSLATE_NOOP("MainWindow", "Export as svg"), QT_TRANSLATE_NOOP("MainWindow", "Export as eps")};
  for (std::size_t i = 0; i < command_labels.size(); ++i) {
    std::unique_ptr<QPushButton> button;
    if (hooks.fail_at != BuildStep::CommandButtons) button = MakeButton(command_labels[i]);
    parts.command[i] = button.get();
    commands.push_back(std::move(button));
  }
  if (hooks.fail_at == BuildStep::CommandRow) return nullptr;
  return MakeGroup<QHBoxLayout>(std::move(commands));
}

// The main window around the column, with the menu strip when there is one
// and the place and size it had last time.
std::unique_ptr<MainWindow> BuildMainWindow(const ApplicationHooks& hooks,
                                            std::unique_ptr<QMenuBar> menu_strip,
                                            std::unique_ptr<QWidget> column) {
  if (column == nullptr || hooks.fail_at == BuildStep::MainWindow) return nullptr;
  auto main_window = std::make_unique<MainWindow>();
  if (menu_strip != nullptr) main_window->setMenuBar(menu_strip.release());
  column->setContentsMargins(6, 6, 6, 6);
  main_window->setCentralWidget(column.release());
  if (!main_window->restoreGeometry(QSettings().value(kMainGeometryKey).toByteArray()))
    SizeForFirstStart(*main_window);
  return main_window;
}

// Builds the menu strip, the rows, both windows and the application object
// that takes them. Returns null when any piece is missing; the pieces that
// were built are released before it returns.
std::unique_ptr<ApplicationTree> BuildTree(const ApplicationHooks& hooks, TreeParts& parts) {
  auto menu_strip = Build<QMenuBar>(BuildStep::MenuStrip, hooks);
  if (menu_strip != nullptr) BuildMenuBar(MainMenuTable(), *menu_strip);

  std::vector<std::unique_ptr<QWidget>> rows;
  rows.push_back(BuildLabelRow(hooks, parts));
  rows.push_back(BuildViewRow(hooks, parts));
  rows.push_back(BuildTraceRow(hooks, parts));
  rows.push_back(BuildCommandRow(hooks, parts));
  std::unique_ptr<QWidget> column;
  if (hooks.fail_at != BuildStep::Column) column = MakeGroup<QVBoxLayout>(std::move(rows));

  std::unique_ptr<MainWindow> main_window = BuildMainWindow(hooks, std::move(menu_strip), std::move(column));
  auto about_window = Build<AboutWindow>(BuildStep::AboutWindow, hooks);

  if (main_window == nullptr || about_window == nullptr || hooks.fail_at == BuildStep::Application)
    return nullptr;
  NameTheViews(parts);
  auto application = std::make_unique<ApplicationTree>();
  application->main_window = std::move(main_window);
  application->about_window = std::move(about_window);
  return application;
}

// The two view classes, made before the tree and deleted after it.
struct ViewClasses {
  std::unique_ptr<ViewClass> vector;
  std::unique_ptr<ViewClass> bitmap;

  [[nodiscard]] bool complete() const { return vector != nullptr && bitmap != nullptr; }
  void Delete() {
    vector.reset();
    bitmap.reset();
  }
};

ViewClasses MakeViewClasses(const ApplicationHooks& hooks) {
  ViewClasses classes;
  if (hooks.fail_at != BuildStep::VectorViewClass) {
    classes.vector = std::make_unique<ViewClass>("VectorView", &VectorView::LiveCount, hooks);
  }
  if (hooks.fail_at != BuildStep::BitmapViewClass) {
    classes.bitmap = std::make_unique<ViewClass>("BitmapView", &BitmapView::LiveCount, hooks);
  }
  return classes;
}

void Quit() {
  QCoreApplication::exit(0);
}

// The user's language for this application object, loaded before the first
// window of it is built; a later run on the same object keeps them.
void InstallTranslationsOnce() {
  static const QCoreApplication* translated_for = nullptr;
  if (translated_for == QCoreApplication::instance()) return;
  translated_for = QCoreApplication::instance();
  InstallTranslations(*QCoreApplication::instance());
}

// Wires every row of kNotifications to its menu item or button, each
// through one send step that hooks.sending may watch, and the quit item and
// the window's close control to the end of the loop.
void ConnectNotifications(const ApplicationHooks& hooks, ApplicationTree& application,
                          const TreeParts& parts) {
  MainWindow& window = *application.main_window;
  QObject::connect(&window, &MainWindow::CloseRequested, qApp, Quit);
  const auto about_toolkit = [&window] {
    QMessageBox::aboutQt(&window, QCoreApplication::translate("MainWindow", "About Qt"));
  };
  const auto open_settings = [&window, tree = &application] {
    if (tree->settings_window == nullptr) tree->settings_window = std::make_unique<SettingsDialog>(&window);
    tree->settings_window->show();
    tree->settings_window->raise();
  };
  auto* menus = qobject_cast<QMenuBar*>(window.menuWidget());
  for (const Notification& row : kNotifications) {
    QObject* target = nullptr;
    std::function<void()> run;
    switch (row.target) {
      case Target::Application:
        target = qApp;
        run = std::string_view(row.command) == "AboutToolkit" ? std::function<void()>(about_toolkit)
                                                              : std::function<void()>(open_settings);
        break;
      case Target::AboutWindow: target = application.about_window.get(); break;
      case Target::BitmapView: target = parts.bitmap; break;
      case Target::VectorView: target = parts.vector; break;
      case Target::Views: target = parts.views; break;
    }
    if (!run) run = [target, command = row.command] { QMetaObject::invokeMethod(target, command); };
    auto send = [&hooks, target, command = row.command, run] {
      if (!hooks.sending || hooks.sending(*target, command)) run();
    };
    if (row.menu_item != 0) {
      // Without a menu strip there is nothing to attach the menu notifications to.
      if (QAction* item = menus != nullptr ? FindMenuItem(*menus, row.menu_item) : nullptr) {
        QObject::connect(item, &QAction::triggered, target, send);
      }
    } else if (QPushButton* button = window.findChild<QPushButton*>(QString::fromUtf8(row.source))) {
      QObject::connect(button, &QPushButton::clicked, target, send);  // fires on release
    }
  }
  if (QAction* overlay = menus != nullptr ? FindMenuItem(*menus, kMenuOverlay) : nullptr) {
    overlay->setCheckable(true);
    QObject::connect(parts.views, &ViewLink::Changed, overlay,
                     [overlay, views = parts.views] { overlay->setChecked(views->Overlay()); });
  }
  if (QAction* zoom_in = menus != nullptr ? FindMenuItem(*menus, kMenuZoomIn) : nullptr) {
    // Ctrl+= too: the same key as "+" without Shift on many keyboards.
    zoom_in->setShortcuts({zoom_in->shortcut(), QKeySequence(QStringLiteral("Ctrl+="))});
  }
  if (menus != nullptr) {
    // F10 opens the first menu, as on every desktop.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), &window);
    QObject::connect(f10, &QShortcut::activated, menus, [menus] {
      if (!menus->actions().isEmpty()) menus->setActiveAction(menus->actions().front());
    });
    // Every chosen item hands its user data to the loop; the quit identifier ends it.
    QObject::connect(menus, &QMenuBar::triggered, qApp, [](QAction* item) {
      if (item->data().value<qintptr>() == kMenuQuit) Quit();
    });
  }
}

// What the views have to say goes to the status line at the window's foot,
// and the title names the picture open; a dropped picture is opened as if
// it had been chosen in the requester.
void ConnectViewsToWindow(MainWindow& window, const TreeParts& parts) {
  QStatusBar* status_line = window.statusBar();
  const auto show_status = [status_line](const QString& text) { status_line->showMessage(text); };
  QObject::connect(parts.bitmap, &BitmapView::Status, status_line, show_status);
  QObject::connect(parts.vector, &VectorView::Status, status_line, show_status);
  QObject::connect(parts.bitmap, &BitmapView::PictureOpened, &window, [&window](const QString& name) {
    window.setWindowTitle(QCoreApplication::translate("MainWindow", "%1 - Quillform").arg(name));
  });
  QObject::connect(
      &window, &MainWindow::FilesDropped, parts.bitmap,
      [bitmap = parts.bitmap, status_line](const QList<QByteArray>& paths) {
        bitmap->OpenPictureFile(paths.front().toStdString());
        if (paths.size() > 1) {
          status_line->showMessage(
              status_line->currentMessage() +
              QCoreApplication::translate("MainWindow", " (%1 files were dropped; only the first was opened)")
                  .arg(paths.size()));
        }
      });
}

// Shows the window and runs the loop until a quit or a break signal; the
// start picture and hooks.running go first, once the loop runs.
void RunEventLoop(const ApplicationHooks& hooks, MainWindow& window, BitmapView& bitmap,
                  const std::string& start_picture) {
  QApplication::setQuitOnLastWindowClosed(false);
  window.show();
  BreakSignal break_signal;
  QObject::connect(&break_signal, &BreakSignal::Received, qApp, Quit);
  if (!start_picture.empty()) {
    QTimer::singleShot(0, &bitmap, [&bitmap, &start_picture] { bitmap.OpenPictureFile(start_picture); });
  }
  // After the start picture's line, which it joins, so the warning stays
  // until the first command instead of being replaced at once.
  QTimer::singleShot(0, &window, [&window] { CheckSettingsWritable(window); });
  if (hooks.running) QTimer::singleShot(0, &window, [&hooks, &window] { hooks.running(window); });
  QApplication::exec();
}

}  // namespace

MainWindow::MainWindow() {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(QCoreApplication::translate("MainWindow", "Quillform"));
  setAcceptDrops(true);
  setStatusBar(new StatusLine);
  statusBar()->setObjectName(QStringLiteral("StatusLine"));
}

namespace {

// The names of the dropped local files as the file system has them: a
// file: URL carries the bytes of the name percent-encoded, and they are
// decoded as bytes, so a name that is not UTF-8 keeps its own.
QList<QByteArray> LocalFiles(const QMimeData* data) {
  QList<QByteArray> paths;
  if (data == nullptr) return paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!path.isEmpty()) paths.push_back(path);
  }
  return paths;
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QList<QByteArray> paths = LocalFiles(event->mimeData());
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  emit FilesDropped(paths);
}

MainWindow::~MainWindow() = default;

void MainWindow::CloseForTeardown() {
  QSettings settings;
  settings.setValue(kMainGeometryKey, saveGeometry());
  SaveSettings(settings);
  closing_ = true;
  close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (closing_) {
    QMainWindow::closeEvent(event);
    return;
  }
  event->ignore();
  emit CloseRequested();
}

int RunApplication(const ApplicationHooks& hooks, const std::string& start_picture) {
  // 1. The two view classes.
  ViewClasses classes = MakeViewClasses(hooks);
  // 11. The message, then the classes go; nothing of the tree is left by now.
  auto not_built = [&classes] {
    std::fputs(kCannotBuildMessage, stdout);
    std::fflush(stdout);
    classes.Delete();
    return 0;
  };
  if (!classes.complete()) return not_built();

  InstallTranslationsOnce();
  ApplyToolkitSettings();

  // 2.-10. The tree; what was built of a tree that failed is gone again by
  // the time BuildTree returns.
  TreeParts parts;
  std::unique_ptr<ApplicationTree> application = BuildTree(hooks, parts);
  if (application == nullptr) return not_built();
  MainWindow& window = *application->main_window;
  VectorViewObject = parts.vector;

  // 12.-13. Notifications.
  ConnectNotifications(hooks, *application, parts);
  ConnectViewsToWindow(window, parts);
  AddTraceSettingsDock(window, *parts.vector);

  // 14.-15. Open the window and run the loop until a quit or control-C.
  RunEventLoop(hooks, window, *parts.bitmap, start_picture);

  // 16. Close the window, release the application, delete the classes.
  // The log says what is found after each step, not that the step was taken.
  window.CloseForTeardown();
  Log(hooks, window.isVisible() ? "main window still open" : "main window closed");
  VectorViewObject = nullptr;
  application.reset();
  Log(hooks,
      "application released, " + std::to_string(QApplication::topLevelWidgets().size()) + " windows left");
  classes.Delete();
  return 1;
}

}  // namespace quillform
