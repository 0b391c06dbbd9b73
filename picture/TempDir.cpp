// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/TempDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "util/Fd.h"

namespace quillform {
namespace {

// The folder's base (tests only), the folder this process made, and two
// descriptors held while it exists: the folder itself, locked with flock for
// the process's whole life (a folder whose lock can be taken belongs to a
// program that is no longer running), and the base it is in.
struct State {
  std::string base;
  std::string dir;
  int dir_fd = -1;
  int base_fd = -1;
};

State& Current() {
  static State state;
  return state;
}

using Fd = UniqueFd;

// What the crash handler needs, set before the handler can see it: the two
// descriptors, the folder's name in its base and the process that made it
// (a forked child's crash must not take its parent's folder).
volatile std::sig_atomic_t g_dir_fd = -1;
volatile std::sig_atomic_t g_base_fd = -1;
volatile pid_t g_owner = 0;
char g_leaf[64] = {};

constexpr std::string_view kPrefix = "quillform-";

void Publish(const State& state) {
  g_dir_fd = -1;
  g_base_fd = -1;
  if (state.dir_fd < 0) return;
  const std::string_view leaf = std::string_view(state.dir).substr(state.dir.rfind('/') + 1);
  if (leaf.size() >= sizeof g_leaf) return;
  std::memcpy(g_leaf, leaf.data(), leaf.size());
  g_leaf[leaf.size()] = '\0';
  g_owner = ::getpid();
  g_base_fd = state.base_fd;
  g_dir_fd = state.dir_fd;
}

// Async-signal-safe: empties the folder through its descriptor and removes
// it through its base's, never by a path. Only plain files are removed
// here; "t:" names are never anything else.
void RemoveFolderFromHandler() {
  const int dir = g_dir_fd;
  const int base = g_base_fd;
  if (dir < 0 || g_owner != ::getpid()) return;
  alignas(dirent64) static char entries[4096];
  // Removing entries while reading them may skip some; read again until a
  // pass finds nothing to remove.
  for (int pass = 0; pass < 8; ++pass) {
    bool removed = false;
    if (::lseek(dir, 0, SEEK_SET) != 0) break;
    for (;;) {
      const long n = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
        const char* name = entry->d_name;
        const bool dot = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
        if (!dot && ::unlinkat(dir, name, 0) == 0) removed = true;
        at += entry->d_reclen;
      }
    }
    if (!removed) break;
  }
  if (base >= 0) ::unlinkat(base, g_leaf, AT_REMOVEDIR);
}

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[std::size(kCrashSignals)]{};

extern "C" void OnCrash(int signal_number) {
  const int saved = errno;
  RemoveFolderFromHandler();
  // The previous action (the default: a core dump and the signal in the exit
  // status) takes the signal again as soon as this handler returns.
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    if (kCrashSignals[i] == signal_number) ::sigaction(signal_number, &g_previous[i], nullptr);
  }
  ::raise(signal_number);
  errno = saved;
}

// Names mkdtemp makes from our pattern, and nothing else.
bool IsOwnFolderName(std::string_view name) {
  if (name.size() != kPrefix.size() + 6 || name.substr(0, kPrefix.size()) != kPrefix) return false;
  for (const char c : name.substr(kPrefix.size())) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in an open folder, read through a second descriptor of it.
std::vector<std::string> NamesIn(int dir) {
  std::vector<std::string> names;
  const int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return names;
  const std::unique_ptr<DIR, DirCloser> stream(::fdopendir(copy));
  if (stream == nullptr) {
    ::close(copy);
    return names;
  }
  while (const dirent* entry = ::readdir(stream.get())) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

// Empties an open folder, never following a link out of it.
void RemoveContents(int dir, int depth) {
  for (const std::string& name : NamesIn(dir)) {
    if (::unlinkat(dir, name.c_str(), 0) == 0 || errno != EISDIR || depth >= 8) continue;
    Fd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub.valid()) continue;
    RemoveContents(sub.get(), depth + 1);
    ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
  }
}

// Removes the folders of this program's pattern in base that belong to this
// user and whose program is no longer running (their lock can be taken):
// what a killed or crashed run left. Links, other users' folders and folders
// in use are left alone; nothing here can stop the start.
void RemoveStaleFolders(int base) {
  for (const std::string& name : NamesIn(base)) {
    if (!IsOwnFolderName(name)) continue;
    Fd dir(::openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!dir.valid() || ::fstat(dir.get(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    if (::flock(dir.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its program is running
    RemoveContents(dir.get(), 0);
    struct stat named {};
    // Still the folder that was locked under that name.
    if (::fstatat(base, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
        named.st_ino == st.st_ino) {
      ::unlinkat(base, name.c_str(), AT_REMOVEDIR);
    }
  }
}

// Closes the held descriptors; the folder's lock goes with the first.
void Forget(State& state) {
  g_dir_fd = -1;
  g_base_fd = -1;
  for (int* fd : {&state.dir_fd, &state.base_fd}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  state.dir.clear();
}
std::string_view Leaf(std::string_view name) {
  return name.substr(2);
}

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

// Makes a fresh folder with an unpredictable name, after removing what dead
// runs left in the same base. mkdtemp asks for 0700, but the umask can take
// the owner's own bits away, so it is set to 0700 explicitly. The folder is
// locked before it is used; another start sweeping stale folders at that
// moment may take it in the instant between mkdtemp and the lock, and then
// another name is made. Returns false with reason filled in.
bool MakeTempDir(std::string& reason) {
  bool from_tmpdir = false;
  const std::string base = BaseFolder(&from_tmpdir);
  Fd base_fd(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!base_fd.valid()) {
    const int err = errno;
    reason = CannotMakeIn(base, from_tmpdir, err);
    errno = err;
    return false;
  }
  if (Fd readable(::openat(base_fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); readable.valid()) {
    RemoveStaleFolders(readable.get());
  }
  for (int attempt = 0;; ++attempt) {
    std::string pattern = (base == "/" ? "" : base) + "/" + std::string(kPrefix) + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      const int err = errno;
      reason = CannotMakeIn(base, from_tmpdir, err);
      errno = err;
      return false;
    }
    Fd dir(OpenMadeFolderPrivate(pattern));
    if (!dir.valid() && errno == ENOENT && attempt < 8) continue;  // swept before it was opened
    std::string problem;
    if (!dir.valid() || !CheckFolder(dir.get(), problem)) {
      const int err = errno;
      reason = pattern;
      if (problem.empty()) {
        reason.append(" cannot be made private: ").append(std::strerror(err));
      } else {
        reason.append(" ").append(problem);
      }
      ::rmdir(pattern.c_str());
      errno = err;
      return false;
    }
    const bool locked = ::flock(dir.get(), LOCK_EX | LOCK_NB) == 0;
    if (!locked && errno == EWOULDBLOCK && attempt < 8) continue;  // being swept
    struct stat st {};
    if (locked && ::fstat(dir.get(), &st) == 0 && st.st_nlink == 0 && attempt < 8) continue;  // swept already
    // Without a lock (a file system without flock) the folder still works; it
    // only looks in use to every other start and is never swept.
    State& state = Current();
    state.dir = pattern;
    state.dir_fd = dir.release();
    state.base_fd = base_fd.release();
    Publish(state);
    return true;
  }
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
  g_dir_fd = -1;  // from here on the crash handler leaves the folder to this
  std::error_code ec;
  std::filesystem::remove_all(state.dir, ec);  // removes a link, never what it points to
  Forget(state);
}

namespace {
extern "C" void RemoveAtExit() {
  if (g_owner == ::getpid()) ReleaseTempDir();
}
}  // namespace

void RemoveTempDirOnAnyExit() {
  static bool armed = false;
  if (armed) return;
  armed = true;
  std::atexit(RemoveAtExit);
  struct sigaction action {};
  action.sa_handler = OnCrash;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    ::sigaction(kCrashSignals[i], &action, &g_previous[i]);
  }
}

bool RemoveTempFile(std::string_view name) {
  if (!IsValidTempFileName(name)) {
    errno = EINVAL;
    return false;
  }
  std::string reason;
  Fd dir(OpenTempDir(reason));
  if (!dir.valid()) return false;
  return ::unlinkat(dir.get(), std::string(Leaf(name)).c_str(), 0) == 0;
}

bool IsTempName(std::string_view name) {
  return name.size() >= 2 && (name[0] == 't' || name[0] == 'T') && name[1] == ':';
}

bool IsValidTempFileName(std::string_view name) {
  return IsTempName(name) && IsPlainFileName(Leaf(name));
}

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
  if (file != nullptr) static_cast<void>(fd.release());  // the stream owns it now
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
  Forget(Current());
  Current().base = std::move(base);
}

}  // namespace quillform
