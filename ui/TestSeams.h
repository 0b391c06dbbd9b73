// SPDX-License-Identifier: GPL-3.0-or-later
// Seams through which the tests stand in for the user, the screen and the
// clock. Only the views' own sources and the tests include this; nothing
// the program calls at run time sets them, so each keeps its default there.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class QFileDialog;

namespace quillform {

// Parts of the requester's dialog a test replaces. make_fails: no requester
// can be made. run replaces QFileDialog::exec on the fully set-up dialog and
// returns its result (QDialog::Accepted or Rejected); it may select a file
// and call accept() so the dialog's own checks run. Default: both empty.
struct RequesterHooks {
  std::function<bool()> make_fails;
  std::function<int(QFileDialog&)> run;
};
void SetRequesterHooksForTesting(RequesterHooks hooks);

// Receive ShowFailure's message instead of showing a box. Empty restores the box.
void SetFailureHookForTesting(std::function<void(const QString& title, const QString& text)> hook);

// How long a trace runs before it shows its progress (500 ms).
void SetTraceProgressDelayForTesting(int milliseconds);

// How long a change of the trace settings waits before it traces (400 ms).
void SetRetracePauseForTesting(int milliseconds);

// Called on a background trace's thread before it starts, with the trace's
// generation (1 for the first, one more for each later); it may block to
// hold the trace back. Empty (the default): nothing is called.
void SetTraceJobStartHookForTesting(std::function<void(std::uint64_t generation)> hook);

// Every bitmap view shows pictures reduced beyond this longest side; 0 (the
// default) is twice the screen's longer side.
void SetPreviewSideForTesting(int side);

}  // namespace quillform
