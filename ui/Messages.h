// Telling the user that a command failed, in a message box over the window.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace quillform {

// Shows text in a warning box with the given title, modal to parent's window.
void ShowFailure(QWidget* parent, const QString& title, const QString& text);

// Tests only: receive the message instead of showing a box. Empty restores the box.
void SetFailureHookForTesting(std::function<void(const QString& title, const QString& text)> hook);

}  // namespace quillform
