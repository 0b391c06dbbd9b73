#include "picture/TempDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace quillform {
namespace {

std::string& TestBase() {
  static std::string base;
  return base;
}

// Closes a descriptor once, on every path.
class Fd {
 public:
  explicit Fd(int fd = -1) noexcept : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const noexcept { return fd_; }
  int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::string_view Leaf(std::string_view name) { return name.substr(2); }

// Opens the private directory (creating it when missing) and checks it.
// Returns the descriptor, or -1 with errno set and reason filled in.
int OpenTempDir(std::string& reason) {
  const std::string path = TempDirPath();
  bool created = false;
  if (::mkdir(path.c_str(), 0700) == 0) {
    created = true;
  } else if (errno != EEXIST) {
    const int err = errno;
    reason = std::string("cannot be created: ") + std::strerror(err);
    errno = err;
    return -1;
  }
  // O_NOFOLLOW: a symlink planted at the path fails here with ELOOP.
  Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) {
    int err = errno;
    struct stat link {};
    // With O_DIRECTORY a link to a directory fails as ENOTDIR, not ELOOP.
    if ((err == ENOTDIR || err == ELOOP) && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      err = ELOOP;
      reason = "is a symlink";
    } else {
      reason = err == ENOTDIR ? "is not a directory" : std::string("cannot be opened: ") + std::strerror(err);
    }
    errno = err;
    return -1;
  }
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0) {
    const int err = errno;
    reason = std::string("cannot be examined: ") + std::strerror(err);
    errno = err;
    return -1;
  }
  if (st.st_uid != ::geteuid()) {
    reason = "belongs to another user";
    errno = EPERM;
    return -1;
  }
  // A fresh directory gets exactly 0700 whatever the umask; an old one that
  // others can enter is refused rather than quietly repaired.
  if (created && ::fchmod(dir.get(), 0700) != 0) {
    const int err = errno;
    reason = std::string("cannot be made private: ") + std::strerror(err);
    errno = err;
    return -1;
  }
  if (!created && (st.st_mode & 077) != 0) {
    reason = "is open to other users (mode must be 0700)";
    errno = EPERM;
    return -1;
  }
  if (!created && (st.st_mode & 0700) != 0700) {
    reason = "is not readable, writable and searchable by its owner";
    errno = EACCES;
    return -1;
  }
  return dir.release();
}

// Opens leaf inside the checked directory without following a symlink and
// makes sure it is a regular file, so a planted FIFO or device is refused too.
int OpenInTempDir(std::string_view leaf, int flags) {
  if (leaf.empty()) {
    errno = EISDIR;
    return -1;
  }
  std::string reason;
  Fd dir(OpenTempDir(reason));
  if (dir.get() < 0) return -1;
  const std::string name(leaf);
  Fd file(::openat(dir.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (file.get() < 0) return -1;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  const int fl = ::fcntl(file.get(), F_GETFL);
  if (fl < 0 || ::fcntl(file.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) return -1;
  if ((flags & O_ACCMODE) != O_RDONLY) {
    // Truncate only once the file is known to be a regular file of ours.
    if (::ftruncate(file.get(), 0) != 0) return -1;
    if ((st.st_mode & 07777) != 0600 && ::fchmod(file.get(), 0600) != 0) return -1;
  }
  return file.release();
}

}  // namespace

std::string TempDirPath() {
  std::string base = TestBase();
  if (base.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    base = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base != "/") base += '/';
  return base + "quillform-" + std::to_string(::geteuid());
}

bool EnsureTempDir(std::string* error) {
  std::string reason;
  Fd dir(OpenTempDir(reason));
  if (dir.get() >= 0) return true;
  if (error != nullptr) *error = "the private temporary directory " + TempDirPath() + " " + reason;
  return false;
}

bool IsTempName(std::string_view name) {
  return name.size() >= 2 && (name[0] == 't' || name[0] == 'T') && name[1] == ':';
}

std::string ResolveTempName(std::string_view name) {
  if (!IsTempName(name)) return std::string(name);
  const std::string_view leaf = Leaf(name);
  if (leaf.empty()) return TempDirPath();
  return TempDirPath() + "/" + std::string(leaf);
}

std::FILE* OpenForReading(const char* name) {
  if (name == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  if (!IsTempName(name)) return std::fopen(name, "rb");
  Fd fd(OpenInTempDir(Leaf(name), O_RDONLY));
  if (fd.get() < 0) return nullptr;
  std::FILE* file = ::fdopen(fd.get(), "rb");
  if (file != nullptr) fd.release();
  return file;
}

int OpenForWriting(const char* name) {
  if (name == nullptr || name[0] == '\0') {
    errno = ENOENT;
    return -1;
  }
  if (IsTempName(name)) return OpenInTempDir(Leaf(name), O_WRONLY | O_CREAT);
  return ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

void SetTempDirBaseForTesting(std::string base) { TestBase() = std::move(base); }

}  // namespace quillform
