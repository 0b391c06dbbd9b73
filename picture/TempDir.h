// SPDX-License-Identifier: GPL-3.0-or-later
// The private folder behind "t:" names, where the intermediate picture
// "t:temp" lives. It is made afresh at each start with an unpredictable name
// in the system's temporary folder, 0700 and owned by the user, and removed
// with its contents at shut-down, so no other user can read the picture, plant
// files in it or block the start by squatting on its name.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace quillform {

// Makes the private folder when this process has none yet: mkdtemp of
// "quillform-XXXXXX" in $TMPDIR (or /tmp), then chmod 0700 whatever the
// umask, locked (flock) for as long as this process has it. Before that,
// removes the folders of that pattern there that are this user's own and
// whose lock can be taken: left by a run that was killed. When one is already made, checks that it is still
// there, a real folder (never a symlink), the user's own and closed to everybody else. Returns true on
// success; on failure returns false and, if error is given, stores one line saying in words what is wrong.
[[nodiscard]] bool EnsureTempDir(std::string* error = nullptr);

// Removes the private folder with everything in it (never following a link)
// and forgets it; the next EnsureTempDir makes a new one. Nothing happens
// when there is none.
void ReleaseTempDir();

// Also removes the private folder when the process ends without the
// release: through exit() (Qt's display plugins end the process so when the
// display goes away) and on SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, after
// which the signal takes its previous action (by default the process dies of
// it, as it would have). For the program, once at start; a forked child
// never removes its parent's folder.
void RemoveTempDirOnAnyExit();

// Removes one "t:" file from the private folder (never through a link).
// Returns false with errno set when it cannot (ENOENT when there is none).
bool RemoveTempFile(std::string_view name);

// The private folder's path, made by EnsureTempDir on first use; empty when
// it cannot be made.
[[nodiscard]] std::string TempDirPath();

// True for names in the "t:" volume ("t:", "t:temp"; the prefix in either
// case, as volume names are).
[[nodiscard]] bool IsTempName(std::string_view name);

// True for a "t:" name whose part after the prefix is one plain file name:
// not empty, no "/", not "." or "..".
[[nodiscard]] bool IsValidTempFileName(std::string_view name);

// Maps a "t:" name to its path in the private folder ("t:temp" ->
// "<TempDirPath()>/temp", "t:" -> TempDirPath()); a "t:" name that is not
// one plain file name ("t:../x", "t:a/b") maps to "", which names no file.
// Any other name is returned unchanged.
[[nodiscard]] std::string ResolveTempName(std::string_view name);

// Opens a "t:" file for reading without following a symlink, after checking
// the folder; other names are opened as they stand. Returns nullptr with
// errno set on failure (ELOOP for a planted symlink, EINVAL for a "t:" name
// that is not one plain file name).
[[nodiscard]] std::FILE* OpenForReading(const char* name);

// Opens a "t:" file for writing (created 0600 or emptied, never through a
// symlink, only a regular file); other names are created or emptied as usual.
// Returns a file descriptor, or -1 with errno set.
[[nodiscard]] int OpenForWriting(const char* name);

// Tests only: make the private folder under base instead of $TMPDIR, so a
// test never touches the folder a running program uses. Forgets the folder
// made so far (without removing it, and unlocked); an empty base restores
// the default.
void SetTempDirBaseForTesting(std::string base);

}  // namespace quillform
