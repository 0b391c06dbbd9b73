// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/AtomicFile.h"

#include "trace/SystemCalls.h"
#include "util/Fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <utility>

namespace quillform {

namespace {

using detail::Calls;

constexpr std::size_t kBufferBytes = std::size_t{1} << 16;
// Linux's own limit on links followed in one lookup.
constexpr int kMaxLinkHops = 40;
constexpr int kMaxNameTries = 100;

// The kernel's rule for links (fs.protected_symlinks): in a folder that is
// sticky and writable by all, only links of this user or of the folder's owner
// are followed. Anyone may plant a link in /tmp, so nobody else's is trusted.
bool MayFollow(const struct stat& link, const std::filesystem::path& folder) {
  if (link.st_uid == ::geteuid()) return true;
  struct stat dir {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &dir) != 0) return false;
  if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return dir.st_uid == link.st_uid;
}

// Follows every symbolic link in `target`, one name at a time as the kernel
// does, to the file that a plain open for writing would write. A link to a
// file that does not exist yet leads to that name. 0 on success, else an errno
// or kForeignLink.
int FollowLinks(const std::filesystem::path& target, std::filesystem::path& resolved) {
  std::deque<std::filesystem::path> rest;
  for (const auto& part : target.relative_path()) rest.push_back(part);
  // Every name in `done` is a folder or the last name, never a link.
  std::filesystem::path done = target.root_path();
  int hops = 0;
  while (!rest.empty()) {
    const std::filesystem::path part = std::move(rest.front());
    rest.pop_front();
    if (part.empty()) continue;  // "a//b", or a link to "dir/"
    const std::filesystem::path candidate = done.empty() ? part : done / part;
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) {
      if (errno == ENOENT && rest.empty()) {
        done = candidate;
        break;
      }
      return errno;
    }
    if (S_ISLNK(st.st_mode)) {
      if (++hops > kMaxLinkHops) return ELOOP;
      if (!MayFollow(st, done)) return kForeignLink;
      std::error_code ec;
      const std::filesystem::path link = std::filesystem::read_symlink(candidate, ec);
      if (ec) return ec.value();
      if (link.empty()) return ENOENT;
      std::deque<std::filesystem::path> parts;
      for (const auto& p : link.relative_path()) parts.push_back(p);
      rest.insert(rest.begin(), parts.begin(), parts.end());
      if (link.is_absolute()) done = link.root_path();
      continue;
    }
    if (!rest.empty() && !S_ISDIR(st.st_mode)) return ENOTDIR;
    done = candidate;
  }
  resolved = done;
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

AtomicFile::~AtomicFile() {
  Abandon();
}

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

  struct stat existing {};
  if (::lstat(destination_.c_str(), &existing) == 0) {
    replacing_ = true;
  } else if (errno != ENOENT) {
    return Fail(errno, "create");
  }
  if (replacing_ && S_ISDIR(existing.st_mode)) return Fail(EISDIR, "create");
  // A pipe's reader or a device expects the bytes themselves; renaming a file
  // over the node would report success and deliver nothing.
  if (replacing_ && !S_ISREG(existing.st_mode)) return Fail(kNotRegularFile, "create");

  if (replacing_) {
    // Opened by the name as given, so the kernel applies its own rules to every
    // link on the way (and any security module's), and refuses a file this user
    // may not write: neither rename nor writing in place may get round that.
    // Nothing is truncated; O_NONBLOCK keeps a pipe swapped in from blocking.
    const int fd = Calls().open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return Fail(errno, "create");
    target_fd_ = fd;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
      Fail(errno, "create");
    } else if (!S_ISREG(opened.st_mode)) {
      Fail(kNotRegularFile, "create");
    } else if (opened.st_dev != existing.st_dev || opened.st_ino != existing.st_ino) {
      Fail(kChangedWhileOpening, "create");
    }
    if (error_ != 0) {
      Abandon();
      return false;
    }
    existing = opened;
  }

  // A rename would leave the other names of a hard-linked file with the old contents.
  in_place_ = replacing_ && existing.st_nlink > 1;
  if (!in_place_) {
    if (!OpenBeside(allow_unnamed)) {
      // A folder closed to new files still lets its writable files be written.
      if (!replacing_ || (error_ != EACCES && error_ != EPERM)) {
        Abandon();
        return false;
      }
      error_ = 0;
      failed_step_ = "";
      in_place_ = true;
    } else if (replacing_ && !KeepIdentity(existing)) {
      DropTemporary();
      in_place_ = true;
    }
  }
  if (in_place_ && !OpenElsewhere()) {
    Abandon();
    return false;
  }
  buffer_.reserve(kBufferBytes);
  return true;
}

bool AtomicFile::OpenBeside(bool allow_unnamed) {
  if (allow_unnamed) {
    const int fd = Calls().open(folder_.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      unnamed_ = true;
      return true;
    }
    // Otherwise (a file system without unnamed files, or any other refusal) the
    // named file is tried, and its failure is the one reported.
  }
  // 0666: the umask applies, so a new file gets the usual permissions.
  return OpenNamed(folder_, O_WRONLY, 0666);
}

bool AtomicFile::OpenNamed(const std::filesystem::path& folder, int access, mode_t mode) {
  // O_EXCL makes creation fail on any existing name, a symbolic link included,
  // so nobody can slip a file or link in under the temporary name.
  for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
    std::filesystem::path candidate = folder / (".quillform-" + RandomSuffix() + ".tmp");
    const int fd = Calls().open(candidate.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      fd_ = fd;
      temp_path_ = std::move(candidate);
      return true;
    }
    if (errno != EEXIST) return Fail(errno, "create");
  }
  return Fail(EEXIST, "create");
}

// The new contents of a file written in place wait in the temporary folder,
// private to this user (0600), where they are read back from on Commit.
bool AtomicFile::OpenElsewhere() {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) folder = "/tmp";
  const int fd = Calls().open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd >= 0) {
    fd_ = fd;
    unnamed_ = true;
    return true;
  }
  if (!OpenNamed(folder, O_RDWR, 0600)) return false;
  // Only the descriptor is needed; a name left by a failed unlink is removed later.
  if (::unlink(temp_path_.c_str()) == 0) temp_path_.clear();
  return true;
}

// Gives the new file the existing one's owner, group and mode. False when this
// user may not (a file of someone else's, a group the user is not in): then
// renaming would change the file's owner, so it is written in place instead.
bool AtomicFile::KeepIdentity(const struct stat& existing) noexcept {
  struct stat made {};
  if (::fstat(fd_, &made) != 0) return false;
  if ((made.st_uid != existing.st_uid || made.st_gid != existing.st_gid) &&
      ::fchown(fd_, existing.st_uid, existing.st_gid) != 0)
    return false;
  // After fchown, which may clear the set-id bits.
  return ::fchmod(fd_, existing.st_mode & 07777) == 0;
}

void AtomicFile::DropTemporary() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
  unnamed_ = false;
}

// Gives the unnamed file the name `name`; 0 or an errno (EEXIST when it is taken).
int AtomicFile::LinkUnder(const std::filesystem::path& name) const noexcept {
  // Through /proc any user may link an unnamed file; AT_EMPTY_PATH needs a
  // capability, so it only stands in where /proc is missing.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
  if (Calls().linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int proc_error = errno;
  if (proc_error != ENOENT) return proc_error;
  if (Calls().linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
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
    if (Calls().rename(candidate.c_str(), destination_.c_str()) != 0) {
      Fail(errno, "replace");
      ::unlink(candidate.c_str());
      return false;
    }
    return true;
  }
  return Fail(EEXIST, "replace");
}

bool AtomicFile::Flush() noexcept {
  const int error = WriteAll(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  return error == 0 || Fail(error, "write");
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

// The new contents are complete in the temporary file. Room for all of them is
// taken on the target's disk before its first byte changes, so a full disk or
// quota fails here with the old file intact; then they are copied over the old
// ones, the rest cut off, and the file synced.
bool AtomicFile::CommitInPlace() {
  const off_t size = ::lseek(fd_, 0, SEEK_END);
  if (size < 0) return Fail(errno, "write");
  if (size > 0 && ::fallocate(target_fd_, FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
      (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
    return Fail(errno, "write");
  std::vector<unsigned char> chunk(kBufferBytes);
  off_t offset = 0;
  while (offset < size) {
    const ssize_t got = ::pread(fd_, chunk.data(), chunk.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Fail(got < 0 ? errno : EIO, "write");
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(got)) {
      const ssize_t put = ::pwrite(target_fd_, chunk.data() + done, static_cast<std::size_t>(got) - done,
                                   offset + static_cast<off_t>(done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return Fail(errno, "replace");
      done += static_cast<std::size_t>(put);
    }
    offset += got;
  }
  if (::ftruncate(target_fd_, size) != 0) return Fail(errno, "replace");
  if (Calls().fsync(target_fd_) != 0) return Fail(errno, "replace");
  return true;
}

bool AtomicFile::Commit() {
  if (error_ != 0 || fd_ < 0) {
    Abandon();
    return Fail(EBADF, "write");
  }
  if (!Flush()) {
    Abandon();
    return false;
  }
  if (in_place_) {
    const bool ok = CommitInPlace();
    Abandon();  // only the temporary file; the target is complete or the failure is reported
    return ok;
  }
  // The data must be on disk before its name is: a crash after the rename
  // must not leave an empty or half-written file under the target's name.
  if (Calls().fsync(fd_) != 0) {
    Fail(errno, "write");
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
    if (Calls().rename(temp_path_.c_str(), destination_.c_str()) != 0) {
      Fail(errno, "replace");
      Abandon();
      return false;
    }
    temp_path_.clear();
  }
  Abandon();  // closes the old file's descriptor
  // Make the new name itself durable; the new contents are already in place, so
  // a failure here is not worth reporting.
  const int dir_fd = Calls().open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir_fd >= 0) {
    (void)Calls().fsync(dir_fd);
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
  if (target_fd_ >= 0) {
    ::close(target_fd_);
    target_fd_ = -1;
  }
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
}

}  // namespace quillform
