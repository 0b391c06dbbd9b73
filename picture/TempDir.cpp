#include "picture/TempDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace quillform {
namespace {

// The folder's base (tests only) and the folder this process made.
struct State {
  std::string base;
  std::string dir;
};

State& Current() {
  static State state;
  return state;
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

bool IsPlainFileName(std::string_view leaf) {
  return !leaf.empty() && leaf != "." && leaf != ".." && leaf.find('/') == std::string_view::npos;
}

// Where the folder is made, and whether TMPDIR said so (for the message).
std::string BaseFolder(bool* from_tmpdir = nullptr) {
  std::string base = Current().base;
  bool named = false;
  if (base.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    named = tmp != nullptr && tmp[0] == '/';
    base = named ? tmp : "/tmp";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (from_tmpdir != nullptr) *from_tmpdir = named;
  return base;
}

// Why a folder cannot be made in base, in words.
std::string CannotMakeIn(const std::string& base, bool from_tmpdir, int err) {
  std::string where = base + (from_tmpdir ? " (named by TMPDIR)" : "");
  std::string why;
  switch (err) {
    case ENOENT: why = "that folder does not exist"; break;
    case ENOTDIR: why = "that is not a folder"; break;
    case EACCES:
    case EPERM: why = "this user may not create anything there"; break;
    case EROFS: why = "it is on a read-only file system"; break;
    case ENOSPC:
    case EDQUOT: why = "there is no space left there"; break;
    case ENAMETOOLONG: why = "the path is too long"; break;
    case ELOOP: why = "the path has too many symbolic links"; break;
    default: why = std::strerror(err); break;
  }
  return "it cannot be made in " + where + ": " + why;
}

// Checks an open folder: the user's own, and readable, writable and
// searchable by the user alone.
bool CheckFolder(int dir, std::string& reason) {
  struct stat st {};
  if (::fstat(dir, &st) != 0) {
    const int err = errno;
    reason = std::string("cannot be examined: ") + std::strerror(err);
    errno = err;
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    reason = "belongs to another user";
    errno = EPERM;
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    reason = "is open to other users (mode must be 0700)";
    errno = EPERM;
    return false;
  }
  if ((st.st_mode & 0700) != 0700) {
    reason = "is not readable, writable and searchable by its owner";
    errno = EACCES;
    return false;
  }
  return true;
}

// Sets the folder just made by mkdtemp to 0700 and opens it for reading.
// The umask may have taken the owner's read bit away, and then the folder
// cannot be opened for reading until its mode is set: so the mode is set
// through a handle that needs no permission on the folder (O_PATH, changed
// through its /proc/self/fd name), and the folder is opened through that
// same handle, never by its name again. Without /proc it is opened by name
// and fchmod-ed, which works unless the umask took the read bit.
// Returns the descriptor, or -1 with errno set.
int OpenMadeFolderPrivate(const std::string& path) {
  Fd handle(::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (handle.get() < 0) return -1;
  const std::string self = "/proc/self/fd/" + std::to_string(handle.get());
  if (::chmod(self.c_str(), 0700) == 0) {
    return ::openat(handle.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (errno != ENOENT) return -1;
  Fd dir(::openat(handle.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fchmod(dir.get(), 0700) != 0) return -1;
  return dir.release();
}

// Makes a fresh folder with an unpredictable name. mkdtemp asks for 0700,
// but the umask can take the owner's own bits away, so it is set to 0700
// explicitly. Returns false with reason filled in.
bool MakeTempDir(std::string& reason) {
  bool from_tmpdir = false;
  const std::string base = BaseFolder(&from_tmpdir);
  std::string pattern = (base == "/" ? "" : base) + "/quillform-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    const int err = errno;
    reason = CannotMakeIn(base, from_tmpdir, err);
    errno = err;
    return false;
  }
  Fd dir(OpenMadeFolderPrivate(pattern));
  std::string problem;
  if (dir.get() < 0 || !CheckFolder(dir.get(), problem)) {
    const int err = errno;
    reason = pattern + (problem.empty() ? std::string(" cannot be made private: ") + std::strerror(err)
                                        : " " + problem);
    ::rmdir(pattern.c_str());
    errno = err;
    return false;
  }
  Current().dir = pattern;
  return true;
}

// Opens the private folder (making it when this process has none yet) and
// checks it again: it may have been replaced or opened up since.
// Returns the descriptor, or -1 with errno set and reason filled in.
int OpenTempDir(std::string& reason) {
  if (Current().dir.empty() && !MakeTempDir(reason)) return -1;
  const std::string& path = Current().dir;
  // O_NOFOLLOW: a symlink planted at the path fails here with ELOOP.
  Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) {
    int err = errno;
    struct stat link {};
    // With O_DIRECTORY a link to a directory fails as ENOTDIR, not ELOOP.
    if ((err == ENOTDIR || err == ELOOP) && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      err = ELOOP;
      reason = path + " is a symlink";
    } else if (err == ENOENT) {
      reason = path + " has been removed";
    } else {
      reason = path + (err == ENOTDIR ? std::string(" is not a folder")
                                      : std::string(" cannot be opened: ") + std::strerror(err));
    }
    errno = err;
    return -1;
  }
  std::string problem;
  if (!CheckFolder(dir.get(), problem)) {
    reason = path + " " + problem;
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
  if (!IsPlainFileName(leaf)) {  // "t:../x" must not reach outside the folder
    errno = EINVAL;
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
  std::string reason;
  if (Current().dir.empty() && !MakeTempDir(reason)) return {};
  return Current().dir;
}

bool EnsureTempDir(std::string* error) {
  std::string reason;
  Fd dir(OpenTempDir(reason));
  if (dir.get() >= 0) return true;
  if (error != nullptr) *error = reason;
  return false;
}

void ReleaseTempDir() {
  State& state = Current();
  if (state.dir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(state.dir, ec);  // removes a link, never what it points to
  state.dir.clear();
}

bool IsTempName(std::string_view name) {
  return name.size() >= 2 && (name[0] == 't' || name[0] == 'T') && name[1] == ':';
}

bool IsValidTempFileName(std::string_view name) { return IsTempName(name) && IsPlainFileName(Leaf(name)); }

std::string ResolveTempName(std::string_view name) {
  if (!IsTempName(name)) return std::string(name);
  const std::string_view leaf = Leaf(name);
  if (leaf.empty()) return TempDirPath();
  if (!IsPlainFileName(leaf)) return {};
  const std::string dir = TempDirPath();
  if (dir.empty()) return {};
  return dir + "/" + std::string(leaf);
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

void SetTempDirBaseForTesting(std::string base) {
  Current().base = std::move(base);
  Current().dir.clear();
}

}  // namespace quillform
