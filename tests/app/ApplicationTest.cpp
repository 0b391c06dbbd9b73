// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: its widget tree, the menus built from the table, every way
// of quitting, the teardown order and a tree that cannot be built.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>

#include "app/AboutWindow.h"
#include "app/Application.h"
#include "app/MenuTable.h"
#include "app/Services.h"
#include "app/SettingsDialog.h"
#include "app/StatusLine.h"
#include "support/InChild.h"
#include "support/LoopWatchdog.h"
#include "support/ScratchDir.h"
#include "ui/BitmapView.h"
#include "ui/VectorView.h"

namespace quillform {
namespace {

// Every run of the event loop is watched: one still running after this long
// is ended and the test fails, instead of hanging until ctest gives up.
constexpr int kWatchdogMs = 10000;

// The watchdog is a local made before RunApplication starts and destroyed after its result is
// known, so it covers building the window, the event loop and the teardown, not the loop alone.
int RunGuarded(const ApplicationHooks& hooks) {
  const test::LoopWatchdog watchdog(kWatchdogMs);
  return RunApplication(hooks);
}

// Runs the application, calls inspect with the open window, then quits the
// way quit says; returns RunApplication's result.
int RunWith(const std::function<void(MainWindow&)>& inspect, const std::function<void(MainWindow&)>& quit,
            std::vector<std::string>* log = nullptr) {
  ApplicationHooks hooks;
  hooks.teardown_log = log;
  // An ASSERT that fails in inspect returns from inspect only, so quit still runs and the loop
  // still ends. That is why checks live in one function and quitting in another. Capturing by
  // reference is enough, because RunGuarded returns before hooks, inspect and quit go out of
  // scope.
  hooks.running = [&](MainWindow& window) {
    inspect(window);
    quit(window);
  };
  return RunGuarded(hooks);
}

// Triggers the menu action directly, so it works whether or not the menu is open or the window is
// active. FindMenuItem looks the item up by its number, not by its label.
void QuitFromMenu(MainWindow& window) {
  FindMenuItem(*window.menuBar(), kMenuQuit)->trigger();
}

// The children of a row or column widget, in layout order.
template <typename T>
std::vector<T*> RowItems(QWidget* row) {
  std::vector<T*> items;
  for (int i = 0; i < row->layout()->count(); ++i) {
    // qobject_cast gives null for a widget of another type and also for a null widget, which is
    // what a layout returns for spacers and nested layouts. Both are skipped, so the result can be
    // shorter than the layout.
    if (auto* item = qobject_cast<T*>(row->layout()->itemAt(i)->widget())) items.push_back(item);
  }
  return items;
}

TEST(MainWindow, HoldsLabelsViewsAndButtonsInOrder) {
  const int result = RunWith(
      [](MainWindow& window) {
        EXPECT_EQ(window.windowTitle(), "Quillform");
        QWidget* column = window.centralWidget();
        // itemAt returns null past the end, so the count has to be right before the four rows are
        // taken by index.
        ASSERT_EQ(column->layout()->count(), 4);
        QWidget* labels = column->layout()->itemAt(0)->widget();
        QWidget* views = column->layout()->itemAt(1)->widget();
        QWidget* trace = column->layout()->itemAt(2)->widget();
        QWidget* commands = column->layout()->itemAt(3)->widget();

        const auto texts = RowItems<QLabel>(labels);
        ASSERT_EQ(texts.size(), 2U);
        EXPECT_EQ(texts[0]->text(), "Bitmap");
        EXPECT_EQ(texts[1]->text(), "Vector");
        for (QLabel* label : texts) EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);

        const auto groups = RowItems<QGroupBox>(views);
        ASSERT_EQ(groups.size(), 2U);
        EXPECT_EQ(RowItems<BitmapView>(groups[0]).size(), 1U);
        EXPECT_EQ(RowItems<VectorView>(groups[1]).size(), 1U);
        // The global pointer has to name the very view that sits in the second group, not just
        // some VectorView. After a run has ended, the QuitPaths test expects the same pointer to
        // be null.
        EXPECT_EQ(VectorViewObject, RowItems<VectorView>(groups[1]).front());

        auto labels_of = [](QWidget* row) {
          std::vector<QString> out;
          for (QPushButton* button : RowItems<QPushButton>(row)) {
            out.push_back(button->text());
            // Qt gives a button a shortcut when its text holds a single "&", so an empty shortcut
            // also shows that the labels carry no mnemonic that could compete with those of the
            // menus.
            EXPECT_TRUE(button->shortcut().isEmpty());
          }
          return out;
        };
        EXPECT_EQ(labels_of(trace), std::vector<QString>{"Trace"});
        EXPECT_EQ(labels_of(commands),
                  (std::vector<QString>{"Open bitmap", "Export as pdf", "Export as svg", "Export as eps"}));
      },
      QuitFromMenu);
  // RunApplication returns 1 after a normal run and 0 when the tree could not be built. A result
  // of 1 therefore also shows that the window was really there to inspect.
  EXPECT_EQ(result, 1);
}

TEST(MainWindow, ViewsAskForThePlainAreaPlusTheirAmounts) {
  RunWith(
      [](MainWindow& window) {
        // Searching for the common base ViewArea finds the bitmap and the vector view alike, so
        // one loop holds both to the same rule: a plain minimum of 200 x 150, for example, must
        // come out as 210 x 160.
        for (ViewArea* view : window.findChildren<ViewArea*>()) {
          EXPECT_EQ(view->minimumSize(), view->PlainMinimumSize() + QSize(10, 10));
          EXPECT_EQ(view->sizeHint(), view->PlainDefaultSize() + QSize(100, 100));
          EXPECT_EQ(view->maximumSize(), view->PlainMaximumSize() + QSize(1000, 1000));
        }
        // Without this count the loop above would also pass if it found no view at all.
        EXPECT_EQ(window.findChildren<ViewArea*>().size(), 2);
      },
      QuitFromMenu);
}

TEST(MainWindow, MenusComeFromTheTable) {
  RunWith(
      [](MainWindow& window) {
        struct Row {
          QString label;
          QString key;
          qintptr user_data;
        };
        auto items_of = [](QMenu* menu) {
          std::vector<Row> rows;
          for (QAction* item : menu->actions()) {
            // A separator has no text, shortcut or data of its own. It is written as "---", and
            // its empty QVariant converts to 0, which gives the row {"---", "", 0} used in the
            // tables below.
            rows.push_back({item->isSeparator() ? QStringLiteral("---") : item->text(),
                            item->shortcut().toString(), item->data().value<qintptr>()});
          }
          return rows;
        };
        const QList<QAction*> titles = window.menuBar()->actions();
        ASSERT_EQ(titles.size(), 3);
        EXPECT_EQ(titles[0]->text(), "&Project");
        EXPECT_EQ(titles[1]->text(), "&View");
        EXPECT_EQ(titles[2]->text(), "&Settings");
        const std::vector<Row> project = items_of(titles[0]->menu());
        // Each row is label, shortcut in Qt's portable spelling, and the number stored in the
        // action's data. The order counts as well, since rows are compared index by index.
        const std::vector<Row> expected{{"&Open...", "Ctrl+O", 6},
                                        {"&About...", "Ctrl+?", 1},
                                        {"About Q&t...", "Ctrl+I", 2},
                                        {"---", "", 0},
                                        {"&Quit", "Ctrl+Q", -1}};
        // The sizes must agree before the loop, which uses one index for both vectors. The extra
        // entries of a longer menu would otherwise go unnoticed, and a shorter one would be read
        // past its end.
        ASSERT_EQ(project.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
          EXPECT_EQ(project[i].label, expected[i].label);
          EXPECT_EQ(project[i].key, expected[i].key);
          EXPECT_EQ(project[i].user_data, expected[i].user_data);
        }
        const std::vector<Row> view = items_of(titles[1]->menu());
        // "Ctrl++" is Ctrl with the plus key, and "Ctrl+-" is Ctrl with the minus key.
        const std::vector<Row> expected_view{{"Zoom &in", "Ctrl++", 10},
                                             {"Zoom &out", "Ctrl+-", 11},
                                             {"&Fit to view", "Ctrl+0", 12},
                                             {"&Actual size (100 %)", "Ctrl+1", 13},
                                             {"---", "", 0},
                                             {"Outlines over the &picture", "Ctrl+L", 14}};
        ASSERT_EQ(view.size(), expected_view.size());
        for (std::size_t i = 0; i < expected_view.size(); ++i) {
          EXPECT_EQ(view[i].label, expected_view[i].label);
          EXPECT_EQ(view[i].key, expected_view[i].key);
          EXPECT_EQ(view[i].user_data, expected_view[i].user_data);
        }
        // "?" belongs to "About..." as well; the first item that names a key keeps it.
        const std::vector<Row> settings = items_of(titles[2]->menu());
        ASSERT_EQ(settings.size(), 1U);
        EXPECT_EQ(settings[0].label, "&Qt...");
        EXPECT_EQ(settings[0].key, "");
        EXPECT_EQ(settings[0].user_data, 3);
        EXPECT_EQ(FindMenuItem(*window.menuBar(), kMenuOpen)->text(), "&Open...");
      },
      QuitFromMenu);
}

TEST(MainWindow, AboutTwiceLeavesOneAboutWindow) {
  RunWith(
      [](MainWindow& window) {
        QAction* about = FindMenuItem(*window.menuBar(), kMenuAbout);
        about->trigger();
        about->trigger();
        int open = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          // topLevelWidgets also lists hidden windows, so visibility is checked too. Counting
          // instead of stopping at the first match is what would reveal a second window opened by
          // the second trigger.
          if (qobject_cast<AboutWindow*>(widget) != nullptr && widget->isVisible()) ++open;
        }
        EXPECT_EQ(open, 1);
        // findChild searches only the descendants of the main window, so null here, with one
        // visible window counted above, proves that the about window has no place in the main
        // window's tree.
        auto* shown = window.findChild<AboutWindow*>();
        ASSERT_EQ(shown, nullptr);  // the about window is the application's, not the main window's
      },
      QuitFromMenu);
}

TEST(MainWindow, RemembersItsPlaceAndSizeBetweenRuns) {
  // Drops what an earlier test in this process may have stored, so the second run can only restore
  // what the first one left behind.
  QSettings().remove(QStringLiteral("Quillform1"));
  const QRect wanted(40, 50, 700, 420);
  // The test itself saves nothing. Storing the geometry has to happen on the way out through Quit,
  // and reading it back has to happen before the second run calls inspect.
  RunWith([&](MainWindow& window) { window.setGeometry(wanted); }, QuitFromMenu);
  QRect restored;
  RunWith([&](MainWindow& window) { restored = window.geometry(); }, QuitFromMenu);
  EXPECT_EQ(restored.size(), wanted.size());
  EXPECT_EQ(restored.topLeft(), wanted.topLeft());
}

TEST(MainWindow, OpensAtAShareOfItsScreenTheFirstTime) {
  // With a stored place the window would open there, so the entry has to go for the first-time
  // size to be used.
  QSettings().remove(QStringLiteral("Quillform1"));
  QSize first;
  QRect room;
  RunWith(
      [&](MainWindow& window) {
        first = window.size();
        room = window.screen()->availableGeometry();
        // The centre of the frame is tested rather than the whole frame, so the window manager may
        // push an edge or the title bar slightly outside the available area.
        EXPECT_TRUE(room.contains(window.frameGeometry().center()));
      },
      QuitFromMenu);
  // Both sides must lie between half and all of the available area. On a screen with 1920 x 1080
  // available, that is a width of 960 to 1920 and a height of 540 to 1080.
  EXPECT_GE(first.width(), room.width() / 2);
  EXPECT_GE(first.height(), room.height() / 2);
  EXPECT_LE(first.width(), room.width());
  EXPECT_LE(first.height(), room.height());
}

// Menus reached from the keyboard (a mnemonic on every title and item, none
// twice in one menu, F10 for the menu bar) and views that assistive tools
// can name, with their labels linked to them.
TEST(MainWindow, KeyboardAndAssistiveToolsReachEveryPart) {
  RunWith(
      [](MainWindow& window) {
        // Returns the letter after the only "&", in lower case, or a null QChar if there is no
        // "&", if it is the last character, or if there is a second one. In "About Q&t..." the "&"
        // is at index 7, so the result is the character at 8, "t".
        const auto mnemonic = [](const QString& text) {
          const qsizetype at = text.indexOf(u'&');
          return at >= 0 && at + 1 < text.size() && text.indexOf(u'&', at + 1) < 0 ? text[at + 1].toLower()
                                                                                   : QChar();
        };
        QSet<QChar> titles;
        for (QAction* title : window.menuBar()->actions()) {
          EXPECT_FALSE(mnemonic(title->text()).isNull()) << title->text().toStdString();
          titles.insert(mnemonic(title->text()));
          // A new set for each menu, because a mnemonic has to be unique only among the items
          // shown together. "&Open..." in Project and "Zoom &out" in View both use "o" without
          // clashing.
          QSet<QChar> items;
          for (QAction* item : title->menu()->actions()) {
            if (item->isSeparator()) continue;
            const QChar key = mnemonic(item->text());
            EXPECT_FALSE(key.isNull()) << item->text().toStdString();
            EXPECT_FALSE(items.contains(key)) << item->text().toStdString();
            items.insert(key);
          }
        }
        // A set drops duplicates, so it is as large as the menu bar only if no two titles share a
        // mnemonic.
        EXPECT_EQ(titles.size(), window.menuBar()->actions().size());
        // Quit asks nothing, so it has no ellipsis.
        EXPECT_FALSE(FindMenuItem(*window.menuBar(), kMenuQuit)->text().endsWith(QStringLiteral("...")));

        window.activateWindow();
        // Key presses reach the menu bar only in an active window, and activateWindow merely asks
        // for that. The wait lets the window system answer before F10 is sent.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_F10);
        QAction* open = window.menuBar()->activeAction();
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open, window.menuBar()->actions().front());
        EXPECT_TRUE(open->menu()->isVisible());
        // An open popup takes mouse and keyboard input for itself, so it is closed before the test
        // goes on to quit.
        open->menu()->close();

        const QList<QLabel*> labels = window.findChildren<QLabel*>();
        const std::pair<QWidget*, QString> views[] = {{window.findChild<BitmapView*>(), "Bitmap"},
                                                      {window.findChild<VectorView*>(), "Vector"}};
        for (const auto& [view, name] : views) {
          ASSERT_NE(view, nullptr);
          EXPECT_EQ(view->accessibleName(), name);
          EXPECT_FALSE(view->accessibleDescription().isEmpty());
          // The init capture gives the lambda a real variable to refer to. Before C++20 a
          // structured binding such as name cannot be captured directly.
          const auto label = std::find_if(labels.begin(), labels.end(),
                                          [&name = name](QLabel* l) { return l->text() == name; });
          ASSERT_NE(label, labels.end()) << name.toStdString();
          // The buddy link is what ties the label's text to the view for assistive tools. It is
          // checked apart from the accessible name, because either could be present without the
          // other.
          EXPECT_EQ((*label)->buddy(), view);
        }
      },
      QuitFromMenu);
}

// A line too long for the window is shortened in its middle, keeping its
// start and its end, with the whole line as the tooltip; a short one is
// shown as it is, with no tooltip.
TEST(MainWindow, TheStatusLineShortensALongLineInTheMiddle) {
  RunWith(
      [](MainWindow& window) {
        // Narrow enough that the long line cannot fit while the short one can, so both rows of the
        // table take the path they are meant for.
        window.resize(420, 300);
        auto* line = qobject_cast<StatusLine*>(window.statusBar());
        ASSERT_NE(line, nullptr);
        const QString long_line = QStringLiteral(
            "Settings cannot be saved: /home/user/.config/Quillform/Quillform.conf cannot be written, so "
            "the font, style and window places will be lost at the next start.");
        const struct {
          QString text;
          bool shortened;
        } rows[] = {{long_line, true}, {QStringLiteral("cat.png: 2 × 1 pixels"), false}};
        for (const auto& row : rows) {
          SCOPED_TRACE(row.text.toStdString());
          line->showMessage(row.text);
          EXPECT_EQ(line->currentMessage(), row.text);  // what the line says stays whole
          const QString shown = line->ShownText();
          // Measured with the line's own font, so the check holds whatever font or size the test
          // machine uses.
          EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->width());
          // The help event is made by hand and sent straight to the line, which avoids waiting for
          // the hover delay. It carries the same point twice, in the line's coordinates and in the
          // screen's.
          QHelpEvent help(QEvent::ToolTip, QPoint(20, line->height() / 2),
                          line->mapToGlobal(QPoint(20, line->height() / 2)));
          QApplication::sendEvent(line, &help);
          if (row.shortened) {
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Settings cannot"))) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(QStringLiteral("next start."))) << shown.toStdString();
            EXPECT_EQ(QToolTip::text(), row.text);
          } else {
            EXPECT_EQ(shown, row.text);
            // A new QEvent starts out accepted, so a false flag after sendEvent means the event
            // was refused. Checking QToolTip::text() would not do here, because the tooltip of the
            // long row may still be showing.
            EXPECT_FALSE(help.isAccepted());  // no tooltip of its own
          }
        }
        // The tooltip belongs to the whole application and not to this window, so it is taken down
        // before the run ends.
        QToolTip::hideText();
      },
      QuitFromMenu);
}

TEST(MainWindow, ToolkitSettingsAreAppliedAndRemembered) {
  const QString before = QApplication::style()->name();
  RunWith(
      [](MainWindow& window) {
        FindMenuItem(*window.menuBar(), kMenuToolkitSettings)->trigger();
        auto* dialog = window.findChild<SettingsDialog*>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        auto* styles = dialog->findChild<QComboBox*>();
        ASSERT_NE(styles, nullptr);
        // MatchFixedString compares without regard to case, so "fusion" and "Fusion" both match.
        // findText returns -1 when the style is not offered, which the next line stops on.
        const int fusion = styles->findText(QStringLiteral("Fusion"), Qt::MatchFixedString);
        ASSERT_GE(fusion, 0);
        styles->setCurrentIndex(fusion);
        dialog->accept();
      },
      QuitFromMenu);
  // Checked after the run has ended: the style must still be in force and must also have been
  // written to the settings. Both are lowered first, since style names may differ in case.
  EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
  EXPECT_EQ(QSettings().value(QStringLiteral("toolkit/style")).toString().toLower(), "fusion");
  // Style and stored setting outlive a single run, so both are put back. Otherwise every later
  // test in this process would start with Fusion.
  QSettings().remove(QStringLiteral("toolkit"));
  QApplication::setStyle(before);
}

// Settings of this test program's own, in a fresh folder per process, so
// cases that ctest runs side by side never see each other's.
class SettingsHome : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_.emplace(test::ScratchDir::TempNames::kLeftAlone);
    // setPath affects only QSettings objects made after it. GoogleTest calls SetUp before the
    // first test, so every QSettings made in a test uses this folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir().string()));
  }
  void TearDown() override { dir_.reset(); }
  // Valid only between SetUp and TearDown, because outside that time the optional is empty and is
  // dereferenced without a check.
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_->path(); }

 private:
  // Optional, so that the folder is created in SetUp. The environment object itself is constructed
  // much earlier, during static initialisation.
  std::optional<test::ScratchDir> dir_;
};

// Registration happens during static initialisation, so it is in place before the tests run.
// GoogleTest takes ownership of the object and deletes it. The pointer returned is the one passed
// in, kept here so that tests can ask for the folder.
SettingsHome* const g_settings_home =
    static_cast<SettingsHome*>(::testing::AddGlobalTestEnvironment(new SettingsHome));

// ASSERT needs a function returning void, so this one reports failures with EXPECT and may return
// null. Callers have to stop on null themselves before they use the dialog.
SettingsDialog* OpenSettingsDialog(MainWindow& window) {
  FindMenuItem(*window.menuBar(), kMenuToolkitSettings)->trigger();
  auto* dialog = window.findChild<SettingsDialog*>();
  EXPECT_NE(dialog, nullptr);
  if (dialog != nullptr) {
    EXPECT_TRUE(dialog->isVisible());
  }
  return dialog;
}

// Puts the application's font and style back and forgets the stored ones.
class ToolkitSettingsRestored {
 public:
  ToolkitSettingsRestored() : font_(QApplication::font()), style_(QApplication::style()->name()) {}
  // Runs on every way out of the test, an early return from a failed ASSERT included. Declared as
  // the first local in a test, the object is destroyed last, after the runs have ended and stored
  // their settings.
  ~ToolkitSettingsRestored() {
    QSettings().remove(QStringLiteral("toolkit"));
    QApplication::setFont(font_);
    QApplication::setStyle(style_);
  }
  ToolkitSettingsRestored(const ToolkitSettingsRestored&) = delete;
  ToolkitSettingsRestored& operator=(const ToolkitSettingsRestored&) = delete;

 private:
  QFont font_;
  // Kept as a name and not as a QStyle pointer, because QApplication::setStyle deletes the style
  // it replaces, and the pointer would then dangle.
  QString style_;
};

TEST(MainWindow, EachNotificationSendsItsCommandToItsTarget) {
  std::vector<std::pair<const QObject*, std::string>> sent;
  ApplicationHooks hooks;
  // Runs before a command is carried out and only notes target and name. The rows below can
  // therefore go through every menu item and button in one run without a dialog blocking the loop.
  hooks.sending = [&sent](const QObject& target, const char* command) {
    sent.emplace_back(&target, command);
    return false;  // recorded only: no requester opens
  };
  // Kept apart from the running hook so that a failed ASSERT leaves only this lambda. The hook
  // then still reaches QuitFromMenu and the loop ends.
  const auto check = [&sent](MainWindow& window) {
    QObject* bitmap = window.findChild<BitmapView*>();
    QObject* vector = window.findChild<VectorView*>();
    QObject* about = nullptr;
    // The about window is no child of the main window, so it is looked up among the top-level
    // widgets. It is already there, though hidden, before anyone asks for it.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (qobject_cast<AboutWindow*>(widget) != nullptr) about = widget;
    }
    ASSERT_NE(about, nullptr);
    const struct {
      const char* source;
      std::intptr_t menu_item;  // 0: a button with this label
      QObject* target;
      const char* command;
    } rows[] = {
        {"&Open...", kMenuOpen, bitmap, "OpenPicture"},
        {"&About...", kMenuAbout, about, "Open"},
        {"About Q&t...", kMenuAboutToolkit, qApp, "AboutToolkit"},
        {"&Qt...", kMenuToolkitSettings, qApp, "OpenSettings"},
        {"Trace", 0, vector, "Trace"},
        {"Open bitmap", 0, bitmap, "OpenPicture"},
        {"Export as pdf", 0, vector, "ExportPdf"},
        {"Export as svg", 0, vector, "ExportSvg"},
        {"Export as eps", 0, vector, "ExportEps"},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.source);
      sent.clear();
      if (row.menu_item != 0) {
        QAction* item = FindMenuItem(*window.menuBar(), row.menu_item);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), row.source);
        item->trigger();
      } else {
        QPushButton* button = nullptr;
        for (QPushButton* candidate : window.findChildren<QPushButton*>()) {
          if (candidate->text() == row.source) button = candidate;
        }
        ASSERT_NE(button, nullptr);
        // Press and release are sent separately to show that the command goes out on the release,
        // as it must if a user is to change their mind by moving off the button.
        QTest::mousePress(button, Qt::LeftButton);
        EXPECT_TRUE(sent.empty()) << "sent on press, before the release";
        QTest::mouseRelease(button, Qt::LeftButton);
      }
      // Exactly one entry: a command sent twice is as wrong as one not sent. The list was cleared
      // at the start of the row, so nothing from the row before is counted.
      ASSERT_EQ(sent.size(), 1U);
      EXPECT_EQ(sent[0].first, row.target);
      EXPECT_EQ(sent[0].second, row.command);
      if (row.target != qApp) {  // the command is a slot the target really has
        // indexOfSlot wants the full signature, so "Trace" is looked up as "Trace()". It returns
        // -1 for an unknown slot, which catches a misspelt command that comparing two strings
        // would let through.
        EXPECT_GE(row.target->metaObject()->indexOfSlot((std::string(row.command) + "()").c_str()), 0);
      }
    }
  };
  hooks.running = [&check](MainWindow& window) {
    check(window);
    QuitFromMenu(window);
  };
  EXPECT_EQ(RunGuarded(hooks), 1);
}

TEST(SettingsDialog, EachOpeningShowsTheSettingsInForce) {
  ToolkitSettingsRestored restore;
  const int in_force = QApplication::font().pointSize();
  // pointSize is -1 for a font whose size was set in pixels, and the spin box could not then be
  // compared with it.
  ASSERT_GT(in_force, 0);
  RunWith(
      [in_force](MainWindow& window) {
        SettingsDialog* dialog = OpenSettingsDialog(window);
        ASSERT_NE(dialog, nullptr);
        auto* size = dialog->findChild<QSpinBox*>();
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(size->value(), in_force);
        // Picks a value that surely differs from the one in force and lies in the spin box's
        // range. With a minimum of 6, a size of 10 becomes 6, and a size of 6 becomes 7.
        const int edited = in_force == size->minimum() ? in_force + 1 : size->minimum();
        size->setValue(edited);
        dialog->reject();
        EXPECT_EQ(QApplication::font().pointSize(), in_force);

        dialog = OpenSettingsDialog(window);
        ASSERT_NE(dialog, nullptr);
        // The edit was rejected, so it must be gone. This reads the spin box found at the first
        // opening, so it relies on the dialog and its widgets being kept and refilled, not built
        // anew.
        EXPECT_EQ(size->value(), in_force);
        dialog->accept();
        EXPECT_EQ(QApplication::font().pointSize(), in_force);  // OK applies what it shows
      },
      QuitFromMenu);
}

TEST(SettingsDialog, FontSizeIsCappedSoTheWindowStaysOnItsScreen) {
  ToolkitSettingsRestored restore;
  RunWith(
      [](MainWindow& window) {
        SettingsDialog* dialog = OpenSettingsDialog(window);
        ASSERT_NE(dialog, nullptr);
        auto* size = dialog->findChild<QSpinBox*>();
        ASSERT_NE(size, nullptr);
        // QSpinBox limits a value to its range, so 48 asks for the largest size the dialog allows,
        // up to 48. The test then checks that the window still fits at that size.
        size->setValue(48);
        dialog->accept();
        // A font change reaches the widgets and their layouts partly through posted events. They
        // have to be handled before minimumSizeHint reflects the new font.
        QApplication::processEvents();
        const QRect room = window.screen()->availableGeometry();
        const QSize needed = window.minimumSizeHint();
        EXPECT_LE(needed.width(), room.width()) << "at " << QApplication::font().pointSize() << " pt";
        EXPECT_LE(needed.height(), room.height()) << "at " << QApplication::font().pointSize() << " pt";
      },
      QuitFromMenu);
}

TEST(SettingsDialog, FontIsSavedAndAppliedAtTheNextStart) {
  ToolkitSettingsRestored restore;
  const QFont before = QApplication::font();
  int chosen = 0;
  RunWith(
      [&chosen](MainWindow& window) {
        SettingsDialog* dialog = OpenSettingsDialog(window);
        ASSERT_NE(dialog, nullptr);
        auto* size = dialog->findChild<QSpinBox*>();
        ASSERT_NE(size, nullptr);
        chosen = size->value() == size->minimum() ? size->minimum() + 1 : size->minimum();
        size->setValue(chosen);
        dialog->accept();
      },
      QuitFromMenu);
  QFont saved;
  // fromString fails on text that does not describe a font, so a missing or empty entry stops the
  // test here and is not taken for some default font.
  ASSERT_TRUE(saved.fromString(QSettings().value(QStringLiteral("toolkit/font")).toString()));
  EXPECT_EQ(saved.pointSize(), chosen);

  QApplication::setFont(before);  // as a fresh start would have it
  int at_start = 0;
  RunWith([&at_start](MainWindow&) { at_start = QApplication::font().pointSize(); }, QuitFromMenu);
  EXPECT_EQ(at_start, chosen);
}

TEST(SettingsDialog, SettingsThatCannotBeWrittenAreToldOnceInTheStatusLine) {
  ToolkitSettingsRestored restore;
  const QString good = QString::fromStdString(g_settings_home->dir().string());
  // A path that runs through an ordinary file cannot be created as a folder, whatever rights the
  // user has. This makes the settings unwritable even for root, which changed permissions would
  // not.
  const std::filesystem::path blocker = g_settings_home->dir() / "a-file";
  std::ofstream(blocker) << "x";
  const QString bad = QString::fromStdString((blocker / "config").string());
  auto message = [](MainWindow& window) {
    auto* status = window.findChild<QStatusBar*>();
    return status != nullptr ? status->currentMessage() : QString();
  };

  // Writable at start, unwritable from the first OK on.
  RunWith(
      [&](MainWindow& window) {
        EXPECT_EQ(message(window), "");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, bad);
        SettingsDialog* dialog = OpenSettingsDialog(window);
        ASSERT_NE(dialog, nullptr);
        dialog->accept();
        EXPECT_TRUE(message(window).startsWith("Settings cannot be saved: " + bad))
            << message(window).toStdString();
        // Emptied so that a repeated warning would show. With the first text left standing, a
        // second one could not be told from it.
        window.statusBar()->clearMessage();
        dialog = OpenSettingsDialog(window);
        ASSERT_NE(dialog, nullptr);
        dialog->accept();
        EXPECT_EQ(message(window), "") << "told a second time";
      },
      QuitFromMenu);

  // Unwritable from the start: told before anything is chosen, and the
  // picture named at start does not take the line from it.
  test::ScratchDir pictures;
  // The length is given because the pixels contain zero bytes, at which a plain literal would end.
  // The header "P6\n2 1\n255\n" takes 11 bytes and the two pixels 3 bytes each, 17 in all.
  const std::string picture =
      pictures.Write("start.ppm", std::string("P6\n2 1\n255\n\0\0\0\xff\xff\xff", 17));
  ApplicationHooks hooks;
  QString at_start;
  int picture_width = 0;
  hooks.running = [&](MainWindow& window) {
    at_start = message(window);
    picture_width = window.findChild<BitmapView*>()->Raster().width;
    QuitFromMenu(window);
  };
  {
    // Written out here because RunGuarded has no way to pass on the name of a picture.
    const test::LoopWatchdog watchdog(kWatchdogMs);
    EXPECT_EQ(RunApplication(hooks, picture), 1);
  }
  // Shows that the picture was really loaded. The status text alone could not tell this from a
  // warning that merely mentions the file.
  EXPECT_EQ(picture_width, 2);
  EXPECT_TRUE(at_start.startsWith(
      QString::fromUtf8("start.ppm: 2 \u00d7 1 pixels \u2014 Settings cannot be saved: ")))
      << at_start.toStdString();
  // Must come before the end of the test, where restore's destructor opens the settings to remove
  // the toolkit entries. Tests that follow also need the writable folder back.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, good);
}

// The settings file is replaced by a new one written beside it, so an
// existing file that may be written is still not saved when its folder is
// read-only. Checked as an ordinary user: root may write anywhere.
TEST(SettingsDialog, AFileInAReadOnlyFolderCannotBeSaved) {
  test::ScratchDir home;
  const std::filesystem::path folder = home.path() / "Quillform";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Quillform.conf") << "[toolkit]\n";
  // The child may run as another user, who needs rights on this outer folder to reach the one
  // inside it.
  std::filesystem::permissions(home.path(), std::filesystem::perms::all);
  std::filesystem::permissions(folder / "Quillform.conf", std::filesystem::perms::all);
  const QString path = QString::fromStdString(home.path().string());
  const auto ask = [&path] {
    // Giving up root cannot be undone and setPath holds for the whole process, so both are done in
    // a child and only the answer comes back.
    return InChild([&path] {
      if (::getuid() == 0 && ::setuid(65534) != 0) return std::string("no user");
      QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
      const QSettings settings;
      // The two questions differ on purpose. isWritable looks at the existing file, while
      // SettingsCanBeSaved must also notice that no new file can be put beside it. In the
      // read-only folder the first says yes and the second no.
      return std::string(settings.isWritable() ? "file writable, " : "file not writable, ") +
             (SettingsCanBeSaved(settings) ? "saved" : "not saved");
    });
  };
  const struct {
    std::filesystem::perms folder_rights;
    const char* answer;
  } rows[] = {
      {std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
           std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
           std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
       "file writable, not saved"},
      {std::filesystem::perms::all, "file writable, saved"},
  };
  for (const auto& row : rows) {
    // The row with full rights comes last, which leaves the folder writable when the scratch
    // directory goes away.
    std::filesystem::permissions(folder, row.folder_rights);
    EXPECT_EQ(ask().value_or("child failed"), row.answer);
  }
}

TEST(AboutWindow, RemembersItsPlaceWhenItCloses) {
  QSettings().remove(QStringLiteral("Quillform2"));
  // The return type is spelled out because the two return statements, an AboutWindow pointer and
  // nullptr, would otherwise deduce different types.
  auto about_of = [](MainWindow& window) -> AboutWindow* {
    FindMenuItem(*window.menuBar(), kMenuAbout)->trigger();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* about = qobject_cast<AboutWindow*>(widget)) return about;
    }
    return nullptr;
  };
  QRect wanted;
  RunWith(
      [&](MainWindow& window) {
        AboutWindow* about = about_of(window);
        ASSERT_NE(about, nullptr);
        // Built up from the minimum size hint, so that the window is not forced larger than asked
        // whatever the font. A hint of 300 x 200 gives 340 x 230.
        wanted = QRect(QPoint(60, 70), about->minimumSizeHint() + QSize(40, 30));
        about->setGeometry(wanted);
        auto* close = about->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close);
        QTest::mouseClick(close, Qt::LeftButton);
        EXPECT_FALSE(about->isVisible());
      },
      QuitFromMenu);
  QRect restored;
  RunWith(
      [&](MainWindow& window) {
        AboutWindow* about = about_of(window);
        ASSERT_NE(about, nullptr);
        restored = about->geometry();
      },
      QuitFromMenu);
  EXPECT_EQ(restored, wanted);
}

struct QuitPath {
  const char* name;
  std::function<void(MainWindow&)> quit;
};

// GoogleTest finds this through the type's namespace and shows the name of the path in its
// messages in place of the raw bytes of the struct.
void PrintTo(const QuitPath& path, std::ostream* out) {
  *out << path.name;
}

class QuitPaths : public ::testing::TestWithParam<QuitPath> {};

TEST_P(QuitPaths, EndTheLoopAndTearDownInOrder) {
  std::vector<std::string> log;
  const int result = RunWith([](MainWindow&) {}, GetParam().quit, &log);
  EXPECT_EQ(result, 1);
  // The comparison covers the whole log, so order matters and no further entry may appear. The
  // windows must be gone before the view classes are deleted, which is why each class reports 0
  // objects left.
  EXPECT_EQ(log, (std::vector<std::string>{"main window closed", "application released, 0 windows left",
                                           "VectorView class deleted, 0 objects left",
                                           "BitmapView class deleted, 0 objects left"}));
  EXPECT_EQ(VectorViewObject, nullptr);
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

// The last argument names each case after its path, for example
// All/QuitPaths.EndTheLoopAndTearDownInOrder/ControlQ. Such names must be unique and may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(All, QuitPaths,
                         ::testing::Values(QuitPath{"QuitMenuItem", QuitFromMenu},
                                           QuitPath{"ControlQ",
                                                    [](MainWindow& window) {
                                                      window.activateWindow();
                                                      // If the window does not become active, this returns
                                                      // without quitting, and the watchdog has to end the
                                                      // run.
                                                      ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
                                                      // Through the window system, so the shortcut map sees
                                                      // it.
                                                      QTest::keyClick(window.windowHandle(), Qt::Key_Q,
                                                                      Qt::ControlModifier);
                                                    }},
                                           QuitPath{"CloseControl",
                                                    [](MainWindow& window) { window.close(); }},
                                           QuitPath{"ControlC", [](MainWindow&) { std::raise(SIGINT); }}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(MainWindow, ControlCDuringACommandEndsTheLoopAfterIt) {
  std::vector<std::string> log;
  bool command_finished = false;
  const int result = RunWith(
      [&](MainWindow&) {
        // raise returns only after the signal handler has run, so the request to quit is already
        // in when the next line executes. The quit function below is empty, which leaves the
        // signal as the only thing that can end the loop.
        std::raise(SIGINT);  // arrives while this "command" still runs
        command_finished = true;
      },
      [](MainWindow&) {}, &log);
  EXPECT_TRUE(command_finished);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(log.front(), "main window closed");
}

TEST(MainWindow, WithoutMenuStripButtonsAndCloseStillWork) {
  ApplicationHooks hooks;
  hooks.fail_at = BuildStep::MenuStrip;
  hooks.running = [](MainWindow& window) {
    // menuWidget is asked because QMainWindow::menuBar creates an empty menu bar when there is
    // none, which would hide what is tested here.
    EXPECT_EQ(window.menuWidget(), nullptr);
    // Trace and the four command buttons.
    EXPECT_EQ(window.centralWidget()->findChildren<QPushButton*>().size(), 5);
    window.close();
  };
  // A missing menu strip does not stop the program, so the result is the 1 of a normal run. That
  // is why MenuStrip is absent from the steps listed for BrokenTree.
  EXPECT_EQ(RunGuarded(hooks), 1);
}

}  // namespace

// Stands outside the unnamed namespace because BuildStep does. GoogleTest finds PrintTo by
// argument-dependent lookup in the type's own namespace, and that lookup does not look into an
// unnamed namespace nested in it.
void PrintTo(BuildStep step, std::ostream* out) {
  *out << "step " << static_cast<int>(step);
}

namespace {

class BrokenTree : public ::testing::TestWithParam<BuildStep> {};

TEST_P(BrokenTree, SaysSoReleasesEverythingAndReturnsZero) {
  std::vector<std::string> log;
  ApplicationHooks hooks;
  hooks.fail_at = GetParam();
  hooks.teardown_log = &log;
  bool ran = false;
  // The hook only notes that it was called. If a broken tree did reach the event loop, nothing
  // here would quit it, and the watchdog would end the run.
  hooks.running = [&](MainWindow&) { ran = true; };
  ::testing::internal::CaptureStdout();
  const int result = RunGuarded(hooks);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Die Applikation kann nicht generiert werden !\n");
  EXPECT_EQ(result, 0);
  // RunApplication's 0 means failure, while an exit status of 0 means success to the shell, so
  // ProgramStatus has to translate it.
  EXPECT_EQ(ProgramStatus(result), kExitApplicationNotBuilt);
  EXPECT_FALSE(ran);
  EXPECT_EQ(BitmapView::LiveCount(), 0);
  EXPECT_EQ(VectorView::LiveCount(), 0);
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
  std::vector<std::string> classes;
  // A class that could not be set up has nothing to delete and leaves no line. Failing at
  // BitmapViewClass gives the VectorView line only, and failing at LabelRow gives both. No line
  // about a closed window or a released application is expected in any case.
  if (GetParam() != BuildStep::VectorViewClass) classes.push_back("VectorView class deleted, 0 objects left");
  if (GetParam() != BuildStep::BitmapViewClass) classes.push_back("BitmapView class deleted, 0 objects left");
  EXPECT_EQ(log, classes);
}

INSTANTIATE_TEST_SUITE_P(EveryPiece, BrokenTree,
                         ::testing::Values(BuildStep::VectorViewClass, BuildStep::BitmapViewClass,
                                           BuildStep::LabelRow, BuildStep::BitmapView, BuildStep::BitmapGroup,
                                           BuildStep::VectorView, BuildStep::VectorGroup, BuildStep::ViewRow,
                                           BuildStep::TraceButton, BuildStep::TraceRow,
                                           BuildStep::CommandButtons, BuildStep::CommandRow,
                                           BuildStep::Column, BuildStep::MainWindow, BuildStep::AboutWindow,
                                           BuildStep::Application));

}  // namespace
}  // namespace quillform
