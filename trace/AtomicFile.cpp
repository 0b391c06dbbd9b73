#include "trace/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <utility>

namespace quillform {

namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 16;
// Linux's own limit on links followed in one lookup.
constexpr int kMaxLinkHops = 40;
constexpr int kMaxNameTries = 100;

// Follows `target` through any symbolic links to the file that a plain open for
// writing would have written. A link to a file that does not exist yet leads to
// that name. 0 on success, else an errno.
int FollowLinks(const std::filesystem::path& target, std::filesystem::path& resolved) {
  std::filesystem::path path = target;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) break;
      return errno;
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (hops == kMaxLinkHops) return ELOOP;
    std::error_code ec;
    const std::filesystem::path link = std::filesystem::read_symlink(path, ec);
    if (ec) return ec.value();
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  resolved = path;
  return 0;
}

std::string RandomSuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // One engine a thread: exports may run on several threads at once.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kChars) - 2);
  std::string suffix(10, 'x');
  for (char& c : suffix) c = kChars[pick(engine)];
  return suffix;
}

}  // namespace

AtomicFile::~AtomicFile() { Abandon(); }

bool AtomicFile::Fail(int error, const char* step) noexcept {
  if (error_ == 0) {
    error_ = error != 0 ? error : EIO;
    failed_step_ = step;
  }
  return false;
}

bool AtomicFile::Open(const std::filesystem::path& target, bool allow_unnamed) {
  if (target.empty() || !target.has_filename()) return Fail(EISDIR, "create");
  if (const int err = FollowLinks(target, destination_); err != 0) return Fail(err, "create");

  folder_ = destination_.has_parent_path() ? destination_.parent_path() : std::filesystem::path(".");

  // Keep the permissions of the file being replaced; a new file gets the usual
  // 0666 less the umask, which open() applies by itself.
  struct stat existing {};
  replacing_ = ::stat(destination_.c_str(), &existing) == 0;
  if (replacing_ && S_ISDIR(existing.st_mode)) return Fail(EISDIR, "create");
  // A pipe's reader or a device expects the bytes themselves; renaming a file
  // over the node would report success and deliver nothing.
  if (replacing_ && !S_ISREG(existing.st_mode)) return Fail(kNotRegularFile, "create");
  // Writing in place would be refused for a file the user may not write; the
  // rename must not get round that protection.
  if (replacing_ && ::access(destination_.c_str(), W_OK) != 0) return Fail(errno, "create");

  if (allow_unnamed) {
    const int fd = ::open(folder_.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      unnamed_ = true;
    }
    // Otherwise (a file system without unnamed files, or any other refusal) the
    // named file below is tried, and its failure is the one reported.
  }
  if (fd_ < 0 && !OpenNamed(folder_)) return false;

  if (replacing_ && ::fchmod(fd_, existing.st_mode & 0777) != 0) {
    Fail(errno, "create");
    Abandon();
    return false;
  }
  buffer_.reserve(kBufferBytes);
  return true;
}

bool AtomicFile::OpenNamed(const std::filesystem::path& folder) {
  // O_EXCL makes creation fail on any existing name, a symbolic link included,
  // so nobody can slip a file or link in under the temporary name.
  for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
    std::filesystem::path candidate = folder / (".quillform-" + RandomSuffix() + ".tmp");
    const int fd = ::open(candidate.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temp_path_ = std::move(candidate);
      return true;
    }
    if (errno != EEXIST) return Fail(errno, "create");
  }
  return Fail(EEXIST, "create");
}

// Gives the unnamed file the name `name`; 0 or an errno (EEXIST when it is taken).
int AtomicFile::LinkUnder(const std::filesystem::path& name) const noexcept {
  // Through /proc any user may link an unnamed file; AT_EMPTY_PATH needs a
  // capability, so it only stands in where /proc is missing.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int proc_error = errno;
  if (proc_error != ENOENT) return proc_error;
  if (::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return errno == ENOENT ? proc_error : errno;
}

// Puts the complete unnamed file in the target's place: a new target is linked
// straight under its name; an existing one is replaced by a rename from a
// hidden name that exists only for that moment.
bool AtomicFile::LinkUnnamed() {
  if (!replacing_) {
    const int err = LinkUnder(destination_);
    if (err == 0) return true;
    if (err != EEXIST) return Fail(err, "replace");
    // Someone made the file meanwhile: replace it, as a rename would have.
  }
  for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
    std::filesystem::path candidate = folder_ / (".quillform-" + RandomSuffix() + ".tmp");
    const int err = LinkUnder(candidate);
    if (err == EEXIST) continue;
    if (err != 0) return Fail(err, "replace");
    if (::rename(candidate.c_str(), destination_.c_str()) != 0) {
      Fail(errno, "replace");
      ::unlink(candidate.c_str());
      return false;
    }
    return true;
  }
  return Fail(EEXIST, "replace");
}

bool AtomicFile::Flush() noexcept {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      buffer_.clear();
      return Fail(errno, "write");
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return true;
}

bool AtomicFile::Write(const void* data, std::size_t size) noexcept {
  if (error_ != 0 || fd_ < 0) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const std::size_t room = kBufferBytes - buffer_.size();
    const std::size_t take = size < room ? size : room;
    buffer_.insert(buffer_.end(), bytes, bytes + take);
    bytes += take;
    size -= take;
    if (buffer_.size() == kBufferBytes && !Flush()) return false;
  }
  return true;
}

bool AtomicFile::Commit() {
  if (error_ != 0 || fd_ < 0) {
    Abandon();
    return Fail(EBADF, "write");
  }
  if (!Flush() || ::fsync(fd_) != 0) {
    if (error_ == 0) Fail(errno, "write");
    Abandon();
    return false;
  }
  if (unnamed_) {
    // The descriptor must stay open until the file has its name.
    if (!LinkUnnamed()) {
      Abandon();
      return false;
    }
    // The data was synced before the link, so a failed close loses nothing.
    (void)::close(std::exchange(fd_, -1));
  } else {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
      Fail(errno, "write");
      Abandon();
      return false;
    }
    if (::rename(temp_path_.c_str(), destination_.c_str()) != 0) {
      Fail(errno, "replace");
      Abandon();
      return false;
    }
    temp_path_.clear();
  }
  // Make the new name itself durable; the new contents are already in place, so
  // a failure here is not worth reporting.
  const int dir_fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    (void)::fsync(dir_fd);
    ::close(dir_fd);
  }
  return true;
}

void AtomicFile::Abandon() noexcept {
  buffer_.clear();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
}

}  // namespace quillform
