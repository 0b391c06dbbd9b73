// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Messages.h"
#include "ui/TestSeams.h"

#include <QMessageBox>

#include <utility>

namespace quillform {

namespace {
// Failure messages go to this hook while one is set, and otherwise to a warning box that blocks
// until dismissed. Setting an empty function restores the box.
std::function<void(const QString&, const QString&)> g_hook;
}  // namespace

void ShowFailure(QWidget* parent, const QString& title, const QString& text) {
  if (g_hook) {
    g_hook(title, text);
    return;
  }
  QMessageBox::warning(parent, title, text);
}

void SetFailureHookForTesting(std::function<void(const QString&, const QString&)> hook) {
  g_hook = std::move(hook);
}

}  // namespace quillform
