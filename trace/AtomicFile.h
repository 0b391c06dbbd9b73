// SPDX-License-Identifier: GPL-3.0-or-later
// Replaces a file only once its new contents are complete: the bytes go to a
// temporary file first, and the target changes only on Commit. Until then, and
// whenever anything fails before Commit touches the target, it stays as it was.
//
// Two roads. Normally the temporary file is made in the target's folder and
// takes the target's place (a rename), with the old file's owner, group and
// mode. Where that would change what the file is, the target is written in
// place once the new contents are complete in a temporary file elsewhere: a
// file with other names (hard links), a folder this user may not create files
// in, an owner or group this user may not give away.
//
// Where the file system allows it the temporary file has no name at all
// (O_TMPFILE): it is linked into the folder only once it is complete, so a
// process killed while writing leaves nothing behind. Elsewhere it is a hidden
// ".quillform-XXXXXXXXXX.tmp", removed on every path but a kill.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace quillform {

// error() when the target exists but is no regular file (a pipe, a device, a
// socket): writing there is refused rather than renaming a file over it.
inline constexpr int kNotRegularFile = -1;
// error() when the name leads through a symbolic link that another user made in
// a folder anyone may write to (and that is not the folder owner's): the kernel
// refuses to follow those for a plain open where fs.protected_symlinks is on,
// and so does the writer, whatever that setting.
inline constexpr int kForeignLink = -2;
// error() when the file that was opened is not the one the name led to a
// moment before (someone swapped it meanwhile).
inline constexpr int kChangedWhileOpening = -3;

class AtomicFile {
 public:
  AtomicFile() = default;
  // Removes the temporary file unless Commit succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Follows symbolic links in `target` (so a link keeps pointing at the new
  // contents), opens an existing target for writing by its own name, so the
  // kernel decides as for any open, and makes the temporary file. New files
  // get 0666 less the umask. False with error() set when that fails.
  // `allow_unnamed` false always uses the named temporary file.
  [[nodiscard]] bool Open(const std::filesystem::path& target, bool allow_unnamed = true);

  // Buffered; the first failure sticks and later writes do nothing.
  bool Write(const void* data, std::size_t size) noexcept;

  // Flushes and syncs the new contents and puts them in the target's place.
  [[nodiscard]] bool Commit();

  // Closes and removes the temporary file; the target is untouched.
  void Abandon() noexcept;

  // errno of the first failure (or one of the constants above), 0 while all is well.
  [[nodiscard]] int error() const noexcept { return error_; }
  // What was being done when it failed, for the message: "create", "write", "replace".
  [[nodiscard]] const char* failed_step() const noexcept { return failed_step_; }
  // Whether an existing file is being replaced.
  [[nodiscard]] bool replacing() const noexcept { return replacing_; }
  // Whether the existing file is written in place (see above) rather than replaced.
  [[nodiscard]] bool in_place() const noexcept { return in_place_; }
  // Whether the temporary file is unnamed (O_TMPFILE) rather than a hidden name.
  [[nodiscard]] bool unnamed() const noexcept { return unnamed_; }

 private:
  bool Fail(int error, const char* step) noexcept;
  bool Flush() noexcept;
  bool OpenBeside(bool allow_unnamed);
  bool OpenNamed(const std::filesystem::path& folder, int access, mode_t mode);
  bool OpenElsewhere();
  bool KeepIdentity(const struct stat& existing) noexcept;
  void DropTemporary() noexcept;
  bool LinkUnnamed();
  bool CommitInPlace();
  int LinkUnder(const std::filesystem::path& name) const noexcept;

  std::filesystem::path destination_;
  std::filesystem::path folder_;
  std::filesystem::path temp_path_;
  std::vector<unsigned char> buffer_;
  int fd_ = -1;
  // The existing target, opened for writing; -1 for a new file.
  int target_fd_ = -1;
  int error_ = 0;
  bool replacing_ = false;
  bool in_place_ = false;
  bool unnamed_ = false;
  const char* failed_step_ = "";
};

}  // namespace quillform
