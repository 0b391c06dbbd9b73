// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MenuTable.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

#include <array>

namespace quillform {

namespace {

// Holds the main menu as rows of data and turns such rows into Qt menus. BuildMenuBar walks the
// rows in order: a title opens a menu and the items and bars after it go there until the next
// title, so row order is the layout. The number it stores on an action is what FindMenuItem later
// searches for. Labels are marked here and translated there under the same "MainMenu" context; if
// the two differed, translations would not be found.
constexpr std::array kMainMenu{
    MenuEntry{MenuKind::Title, QT_TRANSLATE_NOOP("MainMenu", "&Project"), "", 0},
    MenuEntry{MenuKind::Item, QT_TRANSLATE_NOOP("MainMenu", "&Open..."), "O", kMenuOpen},
    MenuEntry{MenuKind::Item, QT_TRANSLATE_NOOP("MainMenu", "&About..."), "?", kMenuAbout},
    MenuEntry{MenuKind::Item, QT_TRANSLATE_NOOP("MainMenu", "About Q&t..."), "I", kMenuAboutToolkit},
    MenuEntry{MenuKind::Bar, nullptr, "", 0},
    MenuEntry{MenuKind::Item, QT_TRANSLATE_NOOP("MainMenu", "&Quit"), "Q", kMenuQuit},
    MenuEntry{MenuKind::Title, QT_TRANSLATE_NOOP("MainMenu", "&View"), "", 0},
    MenuEntry{MenuKind::Item, QT_TRANSLATE_NOOP("MainMenu", "Zoom &in"), "+", kMenuZoomIn},
    MenuEntry{MenuKind::Item, QT_TRANSLATE_NOOP("MainMenu", "Zoom &out"), "-", kMenuZoomOut},
    MenuEntry{MenuKind::Item, QT_TRANSLATE_NOOP("MainMenu", "&Fit to view"), "0", kMenuFitToView},
    MenuEntry{MenuKind::Item, QT_TRANSLATE_NOOP("MainMenu", "&Actual size (100 %)"), "1", kMenuActualSize},
    MenuEntry{MenuKind::Bar, nullptr, "", 0},
    MenuEntry{MenuKind::Item, QT_TRANSLATE_NOOP("MainMenu", "Outlines over the &picture"), "L", kMenuOverlay},
    MenuEntry{MenuKind::Title, QT_TRANSLATE_NOOP("MainMenu", "&Settings"), "", 0},
    MenuEntry{MenuKind::Item, QT_TRANSLATE_NOOP("MainMenu", "&Qt..."), "?", kMenuToolkitSettings},
};

}  // namespace

// The array has static storage, so the returned span stays valid for the whole run.
std::span<const MenuEntry> MainMenuTable() {
  return kMainMenu;
}

void BuildMenuBar(std::span<const MenuEntry> table, QMenuBar& bar) {
  QMenu* menu = nullptr;
  QSet<QString> keys_taken;
  for (const MenuEntry& entry : table) {
    if (entry.kind == MenuKind::Title) {
      menu = bar.addMenu(QCoreApplication::translate("MainMenu", entry.label));
      continue;
    }
    if (menu == nullptr) continue;  // items before any title have no menu to go in
    if (entry.kind == MenuKind::Bar) {
      menu->addSeparator()->setData(QVariant::fromValue<qintptr>(entry.user_data));
      continue;
    }
    QAction* item = menu->addAction(QCoreApplication::translate("MainMenu", entry.label));
    item->setData(QVariant::fromValue<qintptr>(entry.user_data));
    const QString key = QString::fromUtf8(entry.key);
    // In kMainMenu "?" stands on both "About..." and "Qt...": the first gets Ctrl+?, the second is
    // added without a shortcut.
    if (!key.isEmpty() && !keys_taken.contains(key)) {
      keys_taken.insert(key);
      item->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + key));
    }
  }
}

QAction* FindMenuItem(const QMenuBar& bar, std::intptr_t user_data) {
  for (QAction* title : bar.actions()) {
    if (title->menu() == nullptr) continue;
    for (QAction* item : title->menu()->actions()) {
      // Bars carry user data too, 0 in kMainMenu, so without the separator test a search for 0
      // would return a bar. Submenus inside a menu are not entered.
      if (!item->isSeparator() && item->data().value<qintptr>() == user_data) return item;
    }
  }
  return nullptr;
}

}  // namespace quillform
