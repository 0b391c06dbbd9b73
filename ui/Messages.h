// SPDX-License-Identifier: GPL-3.0-or-later
// Telling the user that a command failed, in a message box over the window.
#pragma once

#include <QString>

class QWidget;

namespace quillform {

// Shows text in a warning box with the given title, modal to parent's window.
void ShowFailure(QWidget* parent, const QString& title, const QString& text);

}  // namespace quillform
