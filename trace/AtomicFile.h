// Replaces a file only once its new contents are complete on disk: the bytes go
// to a new temporary file in the target's folder, which takes the target's place
// on Commit. Until then, and whenever anything fails, the target stays as it was.
//
// Where the file system allows it the temporary file has no name at all
// (O_TMPFILE): it is linked into the folder only once it is complete, so a
// process killed while writing leaves nothing behind. Elsewhere it is a hidden
// ".quillform-XXXXXXXXXX.tmp" beside the target, removed on every path but a kill.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace quillform {

// error() when the target exists but is no regular file (a pipe, a device, a
// socket): writing there is refused rather than renaming a file over it.
inline constexpr int kNotRegularFile = -1;

class AtomicFile {
 public:
  AtomicFile() = default;
  // Removes the temporary file unless Commit succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file in the target's folder (after following the target
  // if it is a symbolic link, so the link keeps pointing at the new contents).
  // New files get 0666 less the umask; an existing target's permission bits are
  // kept. False with error() set when that fails. `allow_unnamed` false always
  // uses the named temporary file (for tests of that path).
  [[nodiscard]] bool Open(const std::filesystem::path& target, bool allow_unnamed = true);

  // Buffered; the first failure sticks and later writes do nothing.
  bool Write(const void* data, std::size_t size) noexcept;

  // Flushes and syncs the temporary file and puts it in the target's place.
  [[nodiscard]] bool Commit();

  // Closes and removes the temporary file; the target is untouched.
  void Abandon() noexcept;

  // errno of the first failure (or kNotRegularFile), 0 while all is well.
  [[nodiscard]] int error() const noexcept { return error_; }
  // What was being done when it failed, for the message: "create", "write", "replace".
  [[nodiscard]] const char* failed_step() const noexcept { return failed_step_; }
  // The file that Commit replaces (the target with its links followed).
  [[nodiscard]] const std::filesystem::path& destination() const noexcept { return destination_; }
  // Whether an existing file is being replaced (so the disk must hold both).
  [[nodiscard]] bool replacing() const noexcept { return replacing_; }
  // Whether the temporary file is unnamed (O_TMPFILE) rather than a hidden name.
  [[nodiscard]] bool unnamed() const noexcept { return unnamed_; }

 private:
  bool Fail(int error, const char* step) noexcept;
  bool Flush() noexcept;
  bool OpenNamed(const std::filesystem::path& folder);
  bool LinkUnnamed();
  int LinkUnder(const std::filesystem::path& name) const noexcept;

  std::filesystem::path destination_;
  std::filesystem::path folder_;
  std::filesystem::path temp_path_;
  std::vector<unsigned char> buffer_;
  int fd_ = -1;
  int error_ = 0;
  bool replacing_ = false;
  bool unnamed_ = false;
  const char* failed_step_ = "";
};

}  // namespace quillform
