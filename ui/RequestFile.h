// SPDX-License-Identifier: GPL-3.0-or-later
// Asking the user for one file: Qt's own file dialog, opened in a given
// folder with an empty name, filtered by a wildcard pattern. The chosen path
// is left in CurrentPath for the command that asked.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <string>
#include <string_view>

namespace quillform {

// Results of RequestFile.
inline constexpr int kRequestAccepted = 1;      // a file was chosen; its path is in CurrentPath
inline constexpr int kRequestNoFile = 0;        // cancelled, closed, or the dialog failed to show
inline constexpr int kRequestNoRequester = -1;  // no dialog could be made

// The initial folder of every requester: the system's temporary folder.
inline constexpr char kRamDrawer[] = "ram:";

// After each RequestFile: the chosen path, "0" or "-1". Empty before the first
// call. Never cut short, whatever the path's length.
extern std::string CurrentPath;

// Asks for a file. title is the dialog's title; save_mode non-zero asks for a
// name to write (a new name may be typed, an existing file is replaced only
// after the dialog's own question, and default_suffix is added to a name
// without one); pattern is a wildcard in the form "#?.(PNG|JPG)"; drawer is
// the folder shown first ("ram:" is the temporary folder). Every call starts
// there with an empty name, whatever an earlier call chose.
int RequestFile(const char* title, int save_mode, const char* pattern, const char* drawer,
                const char* default_suffix = nullptr);

// The wildcard pattern as the globs of a name filter: "#?" is any run of
// characters, "(A|B)" any one alternative, every other character itself.
// "#?.(PDF|EPS)" gives {"*.PDF", "*.EPS"}; glob characters in the pattern are
// escaped so they only match themselves. Case is left to the matcher (the
// dialog ignores it).
[[nodiscard]] QStringList WildcardToGlobs(std::string_view pattern);

// "drawer/file"; a drawer ending in "/" (the root) gets no second one.
[[nodiscard]] std::string JoinDrawerAndFile(std::string_view drawer, std::string_view file);

// "ram:" as the temporary folder; any other drawer as it stands.
[[nodiscard]] std::string DrawerPath(std::string_view drawer);

// What the user typed as a pattern, as the globs to list: a name filter
// ("Pictures (*.png *.jpg)"), globs separated by blanks or ";", or a
// wildcard in the form "#?.(PNG|JPG)". Nothing typed lists every file.
[[nodiscard]] QStringList GlobsOfTypedPattern(const QString& typed);

// Notes the folder of a picture just opened (path as the file system has
// it), for the requester's side bar of this and later runs.
void RememberPictureFolder(const std::string& path);

// The requester's side bar: the folder it opens in, the home folder, the
// pictures and documents folders, the folder of the last picture opened and
// the computer's root; each once, and only folders that exist.
[[nodiscard]] QList<QUrl> RequesterPlaces(const QString& opening_folder);

// A file name as the file system has it, for showing: UTF-8 as it reads,
// each byte that is not part of UTF-8 as "\xE9".
[[nodiscard]] QString NameForDisplay(std::string_view bytes);

// The status line's text when no requester can be made.
[[nodiscard]] QString RequesterMissingText();

}  // namespace quillform
