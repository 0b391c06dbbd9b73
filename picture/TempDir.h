// The private per-user directory behind "t:" names, where the intermediate
// picture "t:temp" lives. It is made 0700 and checked to be the user's own
// real directory (never a symlink), so no other user can read or plant files
// in it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace quillform {

// Makes sure the private temporary directory exists: creates it 0700 if it is
// missing, and refuses one that is a symlink, not a directory, owned by
// another user or open to group or others. Returns true on success; on
// failure returns false and, if error is given, stores a one-line message
// naming the directory and the reason.
[[nodiscard]] bool EnsureTempDir(std::string* error = nullptr);

// The directory's path: "quillform-<uid>" in $TMPDIR (or /tmp), or in the
// test base set below. Nothing is created.
[[nodiscard]] std::string TempDirPath();

// True for names in the "t:" volume ("t:", "t:temp"; the prefix in either
// case, as volume names are).
[[nodiscard]] bool IsTempName(std::string_view name);

// Maps a "t:" name to its path in the private directory ("t:temp" ->
// "<TempDirPath()>/temp", "t:" -> TempDirPath()); any other name is returned
// unchanged.
[[nodiscard]] std::string ResolveTempName(std::string_view name);

// Opens a "t:" file for reading without following a symlink, after checking
// the directory; other names are opened as they stand. Returns nullptr with
// errno set on failure (ELOOP for a planted symlink).
[[nodiscard]] std::FILE* OpenForReading(const char* name);

// Opens a "t:" file for writing (created 0600 or emptied, never through a
// symlink, only a regular file); other names are created or emptied as usual.
// Returns a file descriptor, or -1 with errno set.
[[nodiscard]] int OpenForWriting(const char* name);

// Tests only: put the private directory under base instead of $TMPDIR, so a
// test never touches the directory a running program uses. An empty base
// restores the default.
void SetTempDirBaseForTesting(std::string base);

}  // namespace quillform
