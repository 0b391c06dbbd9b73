// Replaces a file only once its new contents are complete on disk: the bytes go
// to a new temporary file beside the target, which is renamed over the target on
// Commit. Until then, and whenever anything fails, the target stays as it was.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace quillform {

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
  // kept. False with error() set when that fails.
  [[nodiscard]] bool Open(const std::filesystem::path& target);

  // Buffered; the first failure sticks and later writes do nothing.
  bool Write(const void* data, std::size_t size) noexcept;

  // Flushes, syncs and closes the temporary file and renames it over the target.
  [[nodiscard]] bool Commit();

  // Closes and removes the temporary file; the target is untouched.
  void Abandon() noexcept;

  // errno of the first failure, 0 while all is well.
  [[nodiscard]] int error() const noexcept { return error_; }
  // What was being done when it failed, for the message: "create", "write", "replace".
  [[nodiscard]] const char* failed_step() const noexcept { return failed_step_; }
  // The file that Commit replaces (the target with its links followed).
  [[nodiscard]] const std::filesystem::path& destination() const noexcept { return destination_; }

 private:
  bool Fail(int error, const char* step) noexcept;
  bool Flush() noexcept;

  std::filesystem::path destination_;
  std::filesystem::path temp_path_;
  std::vector<unsigned char> buffer_;
  int fd_ = -1;
  int error_ = 0;
  const char* failed_step_ = "";
};

}  // namespace quillform
