// SPDX-License-Identifier: GPL-3.0-or-later
// The menu strip, built from one static table.
#pragma once

#include <cstdint>
#include <span>

class QAction;
class QMenuBar;
class QWidget;

namespace quillform {

enum class MenuKind { Title, Item, Bar };

struct MenuEntry {
  MenuKind kind;
  const char* label;  // shown as written, "&" before the mnemonic letter; nullptr for a bar
  const char* key;    // command key, "" for none; becomes Ctrl+key
  std::intptr_t user_data;
};

// User data of the items; a chosen item hands it to the event loop, and
// kMenuQuit there ends it.
inline constexpr std::intptr_t kMenuAbout = 1;
inline constexpr std::intptr_t kMenuAboutToolkit = 2;
inline constexpr std::intptr_t kMenuToolkitSettings = 3;
inline constexpr std::intptr_t kMenuOpen = 6;
inline constexpr std::intptr_t kMenuZoomIn = 10;
inline constexpr std::intptr_t kMenuZoomOut = 11;
inline constexpr std::intptr_t kMenuFitToView = 12;
inline constexpr std::intptr_t kMenuActualSize = 13;
inline constexpr std::intptr_t kMenuOverlay = 14;
inline constexpr std::intptr_t kMenuQuit = -1;

[[nodiscard]] std::span<const MenuEntry> MainMenuTable();

// Builds the menus of table into bar. Each item's user data is its QAction's
// data(). A key already given to an earlier item is not given again, so it
// reaches the first item that names it (Qt would otherwise fire neither).
void BuildMenuBar(std::span<const MenuEntry> table, QMenuBar& bar);

// The item carrying user_data, or null.
[[nodiscard]] QAction* FindMenuItem(const QMenuBar& bar, std::intptr_t user_data);

}  // namespace quillform
