// SPDX-License-Identifier: GPL-3.0-or-later
// Where an export may write and what it says when it cannot: targets that are
// no files, the exact causes, descriptors, the unnamed temporary file, and a
// write-protected file also for root.
#include "trace/AtomicFile.h"
#include "trace/Potrace.h"
#include "trace/SystemCalls.h"
#include "trace/VectorExport.h"

#include "TraceTestSupport.h"
#include "support/InChild.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillform {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::ReadFileBytes;
using testing::ScratchFolder;
using testing::WriteFileBytes;

std::string Expected(const fs::path& path, const std::string& cause) {
  return "Could not write \"" + path.string() + "\": " + cause + ".";
}

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// In a forked child of root: goes on as user nobody. Empty when done (or when
// not root to begin with), else the reason it could not.
std::string DropToNobody() {
  if (::geteuid() != 0) return {};
  const struct passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
      ::setuid(nobody->pw_uid) != 0)
    return "no unprivileged user";
  return {};
}

// Which name of the new file the system calls below saw, by inode.
std::vector<std::string> g_events;
bool g_fail_sync = false;
bool g_fail_naming = false;

std::string Inode(const struct stat& st) {
  return std::to_string(st.st_ino);
}

int WatchedFsync(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    g_events.push_back("sync " + Inode(st));
    if (g_fail_sync) {
      errno = EIO;
      return -1;
    }
  }
  return ::fsync(fd);
}

int WatchedRename(const char* from, const char* to) {
  struct stat st {};
  if (::lstat(from, &st) == 0) g_events.push_back("name " + Inode(st));
  if (g_fail_naming) {
    errno = EIO;
    return -1;
  }
  return ::rename(from, to);
}

int WatchedLinkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  struct stat st {};
  const int found = from[0] != '\0' ? ::stat(from, &st) : ::fstat(from_dir, &st);
  if (found == 0) g_events.push_back("name " + Inode(st));
  if (g_fail_naming) {
    errno = EIO;
    return -1;
  }
  return ::linkat(from_dir, from, to_dir, to, flags);
}

// A file system without unnamed files (vfat, some network mounts).
int OpenWithoutTmpfile(const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::open(path, flags, mode);
}

// Each way the writer can take: into a new name or over an existing file, with
// an unnamed or a named temporary file, and in place over a hard-linked file.
struct Road {
  const char* name;
  bool existing;
  bool unnamed;
  bool hard_linked;
};
constexpr Road kRoads[] = {
    {"new file, unnamed temporary", false, true, false},
    {"replaced file, unnamed temporary", true, true, false},
    {"new file, named temporary", false, false, false},
    {"replaced file, named temporary", true, false, false},
    {"hard-linked file, in place", true, true, true},
};

// Sets up `road` in `folder`: returns the target; "other.pdf" is its second
// name when hard-linked.
fs::path PrepareRoad(const Road& road, const fs::path& folder) {
  const fs::path target = folder / "out.pdf";
  if (road.existing) WriteFileBytes(target, "the old contents");
  if (road.hard_linked) fs::create_hard_link(target, folder / "other.pdf");
  detail::Calls() = detail::DefaultCalls();
  detail::Calls().fsync = WatchedFsync;
  detail::Calls().rename = WatchedRename;
  detail::Calls().linkat = WatchedLinkat;
  if (!road.unnamed) detail::Calls().open = OpenWithoutTmpfile;
  g_events.clear();
  g_fail_sync = false;
  g_fail_naming = false;
  return target;
}

// Points the temporary folder (where a file written in place waits) at `folder`
// for the length of a scope.
class TemporaryFolderAt {
 public:
  explicit TemporaryFolderAt(const fs::path& folder) {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TemporaryFolderAt() {
    if (saved_)
      ::setenv("TMPDIR", saved_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  TemporaryFolderAt(const TemporaryFolderAt&) = delete;
  TemporaryFolderAt& operator=(const TemporaryFolderAt&) = delete;

 private:
  std::optional<std::string> saved_;
};

// In a child: a mount namespace of its own, so a scratch mount vanishes with it.
bool PrivateMounts() {
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

class ExportTargetTest : public ::testing::Test {
 protected:
  ExportResult Export(const fs::path& target) {
    return WriteVectorFile(VectorFormat::Pdf, target, *bitmap_, *params_);
  }

  ScratchFolder folder_;
  BitmapPtr bitmap_ = testing::ShapesBitmap();
  PotraceParamPtr params_ = DefaultTraceParams();
};

// A pipe or a device under the chosen name (also behind a link) is refused
// before anything is written, and stays what it was.
TEST_F(ExportTargetTest, TargetThatIsNoFileIsRefusedAndKept) {
  const std::string cause = "that name belongs to a pipe, a device or a socket, not a file";
  const fs::path pipe = folder_.path() / "out.pdf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  fs::create_symlink("out.pdf", folder_.path() / "link.pdf");
  std::vector<fs::path> nodes = {pipe};
  // A device node needs root (and a container that lets it make one).
  const fs::path device = folder_.path() / "null.pdf";
  if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) nodes.push_back(device);
  for (const fs::path& target : {pipe, folder_.path() / "link.pdf"}) {
    const ExportResult result = Export(target);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.message, Expected(target, cause));
  }
  if (nodes.size() > 1) {
    const ExportResult result = Export(nodes[1]);
    EXPECT_EQ(result.message, Expected(nodes[1], cause));
    EXPECT_TRUE(fs::is_character_file(nodes[1]));
  }
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(fs::is_symlink(folder_.path() / "link.pdf"));
  EXPECT_EQ(folder_.Names().size(), nodes.size() + 1) << "no temporary file is left";
}

// Each cause that any user can bring about, with the exact text shown.
TEST_F(ExportTargetTest, CausesAreNamedExactly) {
  WriteFileBytes(folder_.path() / "plain.txt", "a file");
  fs::create_symlink("loop-b.pdf", folder_.path() / "loop-a.pdf");
  fs::create_symlink("loop-a.pdf", folder_.path() / "loop-b.pdf");
  fs::create_directory(folder_.path() / "folder.pdf");
  const struct {
    fs::path target;
    const char* cause;
  } cases[] = {
      {folder_.path() / "missing" / "out.pdf", "the folder does not exist"},
      {folder_.path() / "plain.txt" / "out.pdf", "part of the folder's path is a file, not a folder"},
      {folder_.path() / "loop-a.pdf", "too many symbolic links"},
      {folder_.path() / "folder.pdf", "that name belongs to a folder"},
      {folder_.path() / (std::string(300, 'n') + ".pdf"), "the file name is too long"},
      {fs::path(), "no file name was given"},
  };
  for (const auto& c : cases) {
    const ExportResult result = Export(c.target);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.message, Expected(c.target, c.cause));
  }

  // The file size limit stops the write half way.
  const fs::path big = folder_.path() / "big.pdf";
  const ExportResult too_large = testing::WithFileSizeLimit(200, [&] { return Export(big); });
  EXPECT_EQ(too_large.message, Expected(big, "the file would be too large"));
  EXPECT_THAT(folder_.Names(), ElementsAre("folder.pdf", "loop-a.pdf", "loop-b.pdf", "plain.txt"));
}

// A full disk and a read-only one, on small scratch file systems of their own.
// Needs the right to mount, which a container may not grant.
TEST_F(ExportTargetTest, FullAndReadOnlyDisksAreNamed) {
  const fs::path mount_point = folder_.path() / "disk";
  fs::create_directory(mount_point);
  const fs::path fresh = mount_point / "new.pdf";
  const fs::path old = mount_point / "old.pdf";
  const auto text = InChild([&]() -> std::string {
    if (!PrivateMounts() || ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0)
      return "no mount";
    WriteFileBytes(old, "the old contents\n");
    // Fill what is left.
    const fs::path filler = mount_point / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string block(1024, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    std::string out = Export(fresh).message + "\n" + Export(old).message + "\n" + ReadFileBytes(old);
    fs::remove(filler);
    if (::mount(nullptr, mount_point.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      return "no remount";
    out += Export(fresh).message + "\n";
    for (const auto& entry : fs::directory_iterator(mount_point))
      out += entry.path().filename().string() + " ";
    return out;
  });
  ASSERT_TRUE(text) << "the child did not finish";
  if (*text == "no mount") GTEST_SKIP() << "cannot mount a scratch tmpfs here (needs CAP_SYS_ADMIN)";
  EXPECT_EQ(*text, Expected(fresh, "the disk is full") + "\n" +
                       Expected(old,
                                "the disk is full (replacing a file needs room for the old and the "
                                "new one at the same time)") +
                       "\nthe old contents\n" + Expected(fresh, "the disk is read-only") + "\nold.pdf ");
}

// A file the user may not write is not replaced behind its back by the rename.
// Root may write any file, so as root the export runs as "nobody".
TEST_F(ExportTargetTest, WriteProtectedFileIsNotReplaced) {
  const fs::path shared = folder_.path() / "shared";
  fs::create_directory(shared);
  fs::permissions(folder_.path(), fs::perms(0755));
  fs::permissions(shared, fs::perms(0777));
  const fs::path target = shared / "protected.pdf";
  WriteFileBytes(target, "keep me");
  fs::permissions(target, fs::perms(0444));
  const auto message = InChild([&]() -> std::string {
    if (const std::string why = DropToNobody(); !why.empty()) return why;
    // The folder itself must be open to this user, or the refusal below
    // would prove nothing.
    const ExportResult control = Export(shared / "fresh.pdf");
    if (!control) return "no access: " + control.message;
    return Export(target).message;
  });
  ASSERT_TRUE(message) << "the child did not finish";
  if (*message == "no unprivileged user") GTEST_SKIP() << "cannot run as user nobody";
  if (message->rfind("no access: ", 0) == 0)
    GTEST_SKIP() << "the scratch folder is not open to an unprivileged user: " << *message;
  EXPECT_EQ(*message, Expected(target, "permission denied"));
  EXPECT_EQ(ReadFileBytes(target), "keep me");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(shared)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("fresh.pdf", "protected.pdf"));
}

// Failures after the temporary file was made close everything they opened.
TEST_F(ExportTargetTest, FailedExportsLeaveNoDescriptorOpen) {
  const fs::path target = folder_.path() / "out.pdf";
  WriteFileBytes(target, "old");
  testing::PathList partial;
  partial.Polygon('+', testing::Square(10, 10, 20, 20)).set_status(POTRACE_STATUS_INCOMPLETE);
  const int before = OpenDescriptors();
  int failed = 0;
  for (int i = 0; i < 25; ++i) {
    failed += WriteVectorFile(VectorFormat::Svg, target, 30, 30, *partial.state()) ? 0 : 1;
    failed += Export(folder_.path() / "missing" / "out.pdf") ? 0 : 1;
    failed += Export(folder_.path() / "out.pdf" / "x.pdf") ? 0 : 1;
    failed += testing::WithFileSizeLimit(200, [&] { return Export(target); }) ? 0 : 1;
  }
  const int after = OpenDescriptors();
  EXPECT_EQ(failed, 100);
  EXPECT_EQ(after, before);
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_THAT(folder_.Names(), ElementsAre("out.pdf"));
}

// The temporary file has no name while it is written, so a process killed in
// the middle leaves nothing behind; where the file system cannot do that, the
// hidden named file stands in and the end result is the same.
TEST_F(ExportTargetTest, TemporaryFileIsUnnamedUntilComplete) {
  const int probe = ::open(folder_.path().c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
  if (probe < 0) GTEST_SKIP() << "the temporary folder's file system has no O_TMPFILE";
  ::close(probe);
  const fs::path target = folder_.path() / "out.pdf";
  {
    AtomicFile file;
    ASSERT_TRUE(file.Open(target));
    EXPECT_TRUE(file.unnamed());
    const std::string bytes(200000, 'b');
    ASSERT_TRUE(file.Write(bytes.data(), bytes.size()));
    EXPECT_TRUE(folder_.Names().empty());
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadFileBytes(target), bytes);
  }
  {  // replacing goes through a name that exists only for the rename
    AtomicFile file;
    ASSERT_TRUE(file.Open(target));
    ASSERT_TRUE(file.Write("new", 3));
    EXPECT_THAT(folder_.Names(), ElementsAre("out.pdf"));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadFileBytes(target), "new");
    EXPECT_THAT(folder_.Names(), ElementsAre("out.pdf"));
  }
  {  // the named fallback
    AtomicFile file;
    ASSERT_TRUE(file.Open(target, /*allow_unnamed=*/false));
    EXPECT_FALSE(file.unnamed());
    ASSERT_TRUE(file.Write("named", 5));
    EXPECT_EQ(folder_.Names().size(), 2u);
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadFileBytes(target), "named");
    EXPECT_THAT(folder_.Names(), ElementsAre("out.pdf"));
  }

  // Killed half way: nothing of the new file is left, the old one is intact.
  const fs::path killed_target = folder_.path() / "killed.pdf";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    AtomicFile file;
    if (!file.Open(killed_target)) ::_exit(1);
    const std::string bytes(300000, 'k');
    (void)file.Write(bytes.data(), bytes.size());
    ::kill(::getpid(), SIGKILL);
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_THAT(folder_.Names(), ElementsAre("out.pdf"));
}

// The kernel's rule for links in a folder anyone may write to, sticky like
// /tmp (fs.protected_symlinks): only links of the user or of the folder's
// owner are followed, so nobody can plant one that redirects an export onto
// the user's own files. The writer holds to it whatever the kernel's setting,
// for root and for an ordinary user. Planting another user's link needs root.
TEST_F(ExportTargetTest, LinksOfOtherUsersInSharedFoldersAreNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting another user's link needs root";
  const struct passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  fs::permissions(folder_.path(), fs::perms(0755));
  constexpr uid_t kFolderOwner = 12345;
  constexpr uid_t kStranger = 23456;
  enum Who { kUser, kOwner, kOther };
  const struct {
    mode_t mode;
    Who folder;
    Who link;
    bool through_folder;  // the link stands for a folder on the way
    bool followed;
  } cases[] = {
      {01777, kOwner, kOther, false, false}, {01777, kOwner, kOther, true, false},
      {01777, kOther, kOther, false, true},  // the folder owner's own link
      {01777, kOwner, kUser, false, true},   // the user's own link
      {00777, kOwner, kOther, false, true},  // not sticky
      {01775, kOwner, kOther, false, true},  // sticky, but not writable by all
  };
  const std::string refused =
      "that name is a symbolic link another user made in a shared folder, and it is not followed";
  for (const uid_t user : {uid_t{0}, nobody->pw_uid}) {
    SCOPED_TRACE(::testing::Message() << "exported by uid " << user);
    const gid_t group = user == 0 ? 0 : nobody->pw_gid;
    const auto uid_of = [&](Who who) {
      return who == kUser ? user : who == kOwner ? kFolderOwner : kStranger;
    };
    std::vector<fs::path> targets;
    std::vector<fs::path> precious;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const auto& c = cases[i];
      const fs::path base = folder_.path() / (std::to_string(user) + "-" + std::to_string(i));
      const fs::path home = base / "home";
      const fs::path shared = base / "shared";
      fs::create_directories(home);
      fs::create_directory(shared);
      WriteFileBytes(home / "precious", "precious");
      ASSERT_EQ(::chown(home.c_str(), user, group), 0);
      ASSERT_EQ(::chown((home / "precious").c_str(), user, group), 0);
      ASSERT_EQ(::chown(shared.c_str(), uid_of(c.folder), 0), 0);
      ASSERT_EQ(::chmod(shared.c_str(), c.mode), 0);
      const fs::path link = shared / "out.pdf";
      fs::create_symlink(c.through_folder ? home : home / "precious", link);
      ASSERT_EQ(::lchown(link.c_str(), uid_of(c.link), 0), 0);
      targets.push_back(c.through_folder ? link / "precious" : link);
      precious.push_back(home / "precious");
    }
    const auto text = InChild([&]() -> std::string {
      if (user != 0 && !DropToNobody().empty()) return "no unprivileged user";
      std::string out;
      for (const fs::path& target : targets) out += Export(target).message + "\n";
      return out;
    });
    ASSERT_TRUE(text) << "the child did not finish";
    if (*text == "no unprivileged user") GTEST_SKIP() << "cannot run as user nobody";
    std::string expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      expected += (cases[i].followed ? std::string() : Expected(targets[i], refused)) + "\n";
      EXPECT_EQ(ReadFileBytes(precious[i]).substr(0, 4), cases[i].followed ? "%PDF" : "prec") << i;
      EXPECT_TRUE(fs::is_symlink(precious[i].parent_path().parent_path() / "shared" / "out.pdf")) << i;
    }
    EXPECT_EQ(*text, expected);
  }
}

// A replaced file keeps its owner, group and mode. Where the user may give the
// new file the old owner and group (root, or a group of the user's) it is
// renamed into place; where not, the old file is written in place, and stays
// the same file. Setting up files of other users needs root.
TEST_F(ExportTargetTest, ReplacedFileKeepsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other users need root to set up";
  const struct passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  fs::permissions(folder_.path(), fs::perms(0755));
  constexpr uid_t kOther = 12345;
  constexpr gid_t kOtherGroup = 23456;
  const uid_t n_uid = nobody->pw_uid;
  const gid_t n_gid = nobody->pw_gid;
  const struct {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
    mode_t folder_mode;
    gid_t folder_group;
    bool as_nobody;
    bool same_inode;
  } cases[] = {
      {"root replaces another user's file", kOther, kOtherGroup, 0664, 0755, 0, false, false},
      {"a group member replaces a shared file", kOther, n_gid, 0664, 0777, 0, true, true},
      {"the owner, outside the file's group", n_uid, kOtherGroup, 0664, 0777, 0, true, true},
      {"a folder that hands out its own group", n_uid, n_gid, 0640, 02777, kOtherGroup, true, false},
  };
  std::vector<fs::path> targets;
  std::vector<ino_t> inodes;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const fs::path shared = folder_.path() / std::to_string(i);
    fs::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), 0, c.folder_group), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.folder_mode), 0);
    const fs::path target = shared / "out.pdf";
    WriteFileBytes(target, "old");
    ASSERT_EQ(::chown(target.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    targets.push_back(target);
    inodes.push_back(st.st_ino);
  }
  const auto text = InChild([&]() -> std::string {
    std::string out;
    for (std::size_t i = 0; i < std::size(cases); ++i)
      if (!cases[i].as_nobody) out += Export(targets[i]).message + "\n";
    if (!DropToNobody().empty()) return "no unprivileged user";
    for (std::size_t i = 0; i < std::size(cases); ++i)
      if (cases[i].as_nobody) out += Export(targets[i]).message + "\n";
    return out;
  });
  ASSERT_TRUE(text) << "the child did not finish";
  if (*text == "no unprivileged user") GTEST_SKIP() << "cannot run as user nobody";
  EXPECT_EQ(*text, std::string(std::size(cases), '\n')) << "every export succeeds";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    struct stat st {};
    ASSERT_EQ(::stat(targets[i].c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_ino == inodes[i], c.same_inode);
    EXPECT_EQ(ReadFileBytes(targets[i]).substr(0, 4), "%PDF");
    EXPECT_EQ(fs::directory_iterator(targets[i].parent_path())->path().filename(), "out.pdf");
  }
}

// Where a rename would make a different file of it, the file is written in
// place: every name of a hard-linked file shows the new contents, and a
// writable file in a folder closed to new files can be exported over. Root
// may write into any folder, so as root the export runs as user nobody.
TEST_F(ExportTargetTest, FileARenameWouldChangeIsWrittenInPlace) {
  fs::permissions(folder_.path(), fs::perms(0755));
  const fs::path linked = folder_.path() / "linked";
  const fs::path closed = folder_.path() / "closed";
  fs::create_directory(linked);
  fs::create_directory(closed);
  WriteFileBytes(linked / "out.pdf", std::string(50000, 'o'));  // longer than the new file
  fs::create_hard_link(linked / "out.pdf", linked / "other.pdf");
  WriteFileBytes(closed / "out.pdf", "old");
  if (::geteuid() == 0) {
    const struct passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    for (const fs::path& p : {linked, linked / "out.pdf", closed, closed / "out.pdf"})
      ASSERT_EQ(::chown(p.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  fs::permissions(closed, fs::perms(0555));
  struct stat before {};
  ASSERT_EQ(::stat((closed / "out.pdf").c_str(), &before), 0);
  const auto text = InChild([&]() -> std::string {
    if (const std::string why = DropToNobody(); !why.empty()) return why;
    return Export(linked / "out.pdf").message + "\n" + Export(closed / "out.pdf").message + "\n";
  });
  fs::permissions(closed, fs::perms(0755));
  ASSERT_TRUE(text) << "the child did not finish";
  if (*text == "no unprivileged user") GTEST_SKIP() << "cannot run as user nobody";
  EXPECT_EQ(*text, "\n\n");
  const std::string written = ReadFileBytes(linked / "out.pdf");
  EXPECT_EQ(written.substr(0, 4), "%PDF");
  EXPECT_LT(written.size(), 50000u);
  EXPECT_EQ(ReadFileBytes(linked / "other.pdf"), written);
  EXPECT_EQ(fs::hard_link_count(linked / "out.pdf"), 2u);
  struct stat after {};
  ASSERT_EQ(::stat((closed / "out.pdf").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFileBytes(closed / "out.pdf"), written);
  std::vector<std::string> names;
  for (const fs::path& f : {linked, closed})
    for (const auto& entry : fs::directory_iterator(f)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("other.pdf", "out.pdf", "out.pdf"));
}

// Under a file size limit (ulimit -f) with SIGXFSZ ignored, as the programs
// do, the write fails with EFBIG: named as too large on every road, and the
// old file is left whole, before its first byte changes.
TEST_F(ExportTargetTest, FileSizeLimitLeavesTheOldFile) {
  const std::string old = "the old contents";
  WriteFileBytes(folder_.path() / "plain.pdf", old);
  WriteFileBytes(folder_.path() / "linked.pdf", old);
  fs::create_hard_link(folder_.path() / "linked.pdf", folder_.path() / "other.pdf");
  const fs::path targets[] = {folder_.path() / "new.pdf", folder_.path() / "plain.pdf",
                              folder_.path() / "linked.pdf"};
  const auto text = InChild([&]() -> std::string {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return "getrlimit";
    limit.rlim_cur = 200;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit";
    std::string out;
    for (const fs::path& target : targets) out += Export(target).message + "\n";
    return out;
  });
  ASSERT_TRUE(text) << "the child did not finish";
  std::string expected;
  for (const fs::path& target : targets) expected += Expected(target, "the file would be too large") + "\n";
  EXPECT_EQ(*text, expected);
  for (const char* name : {"plain.pdf", "linked.pdf", "other.pdf"})
    EXPECT_EQ(ReadFileBytes(folder_.path() / name), old) << name;
  EXPECT_THAT(folder_.Names(), ElementsAre("linked.pdf", "other.pdf", "plain.pdf"));
}

// A file written in place takes the room for its new contents on its own disk
// before the first old byte is overwritten: a full disk fails with the old
// file whole. On a scratch tmpfs, so it needs the right to mount.
TEST_F(ExportTargetTest, InPlaceWriteOnAFullDiskLeavesTheOldFile) {
  const fs::path mount_point = folder_.path() / "disk";
  fs::create_directory(mount_point);
  const fs::path waiting = folder_.path() / "waiting";
  fs::create_directory(waiting);
  const fs::path target = mount_point / "out.pdf";
  const auto text = InChild([&]() -> std::string {
    if (!PrivateMounts() || ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0)
      return "no mount";
    ::setenv("TMPDIR", waiting.c_str(), 1);  // the new contents wait off the full disk
    WriteFileBytes(target, "old");
    fs::create_hard_link(target, mount_point / "other.pdf");
    const int fd = ::open((mount_point / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string block(1024, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    AtomicFile file;
    if (!file.Open(target)) return "open failed";
    const std::string bytes(200000, 'n');
    const bool written = file.Write(bytes.data(), bytes.size());
    const bool committed = file.Commit();
    return std::string(file.in_place() ? "in place " : "renamed ") + (written ? "written " : "") +
           (committed ? "committed " : "") + std::strerror(file.error()) + "\n" + ReadFileBytes(target) +
           "\n" + ReadFileBytes(mount_point / "other.pdf");
  });
  ASSERT_TRUE(text) << "the child did not finish";
  if (*text == "no mount") GTEST_SKIP() << "cannot mount a scratch tmpfs here (needs CAP_SYS_ADMIN)";
  EXPECT_EQ(*text, std::string("in place written ") + std::strerror(ENOSPC) + "\nold\nold");
  EXPECT_TRUE(fs::is_empty(waiting));
}

// The new contents are synced before they take the target's name (or, in
// place, before Commit reports success): a crash right after must not leave an
// empty or half-written file there. Watched through the system-call seam.
TEST_F(ExportTargetTest, NewContentsAreSyncedBeforeTheyAreNamed) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    ScratchFolder folder;
    ScratchFolder waiting;
    TemporaryFolderAt temporary(waiting.path());
    detail::SystemCallsGuard restore;
    const fs::path target = PrepareRoad(road, folder.path());
    ASSERT_TRUE(Export(target)) << Export(target).message;
    detail::Calls() = detail::DefaultCalls();
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    const auto sync = std::find(g_events.begin(), g_events.end(), "sync " + Inode(st));
    const auto named = std::find_if(g_events.begin(), g_events.end(),
                                    [](const std::string& e) { return e.rfind("name ", 0) == 0; });
    EXPECT_NE(sync, g_events.end()) << ::testing::PrintToString(g_events);
    if (road.hard_linked) {
      EXPECT_EQ(named, g_events.end()) << "written in place, never renamed";
    } else {
      EXPECT_NE(named, g_events.end());
      EXPECT_LT(sync, named) << ::testing::PrintToString(g_events);
    }
  }
}

// A sync, a link or a rename that fails, or a file size limit, on every road:
// the message says so, no temporary file is left in the target's folder or in
// the temporary folder, and the old file is whole (but where a failed sync
// comes after writing in place).
TEST_F(ExportTargetTest, FailuresOnEveryRoadLeaveNoTemporaryFile) {
  enum Failure { kSync, kNaming, kSizeLimit };
  for (const Road& road : kRoads) {
    for (const Failure failure : {kSync, kNaming, kSizeLimit}) {
      if (failure == kNaming && road.hard_linked) continue;  // nothing is named
      SCOPED_TRACE(::testing::Message() << road.name << ", failure " << failure);
      ScratchFolder folder;
      ScratchFolder waiting;
      TemporaryFolderAt temporary(waiting.path());
      detail::SystemCallsGuard restore;
      const fs::path target = PrepareRoad(road, folder.path());
      const std::vector<std::string> names_before =
          road.existing ? folder.Names() : std::vector<std::string>{};
      g_fail_sync = failure == kSync;
      g_fail_naming = failure == kNaming;
      const ExportResult result = failure == kSizeLimit
                                      ? testing::WithFileSizeLimit(200, [&] { return Export(target); })
                                      : Export(target);
      const std::string io = std::strerror(EIO);
      const std::string in_place = " (the file was being rewritten in place and may be incomplete)";
      const std::string cause = failure == kSizeLimit ? "the file would be too large"
                                : failure != kSync    ? "replace failed: " + io
                                : road.hard_linked    ? "replace failed: " + io + in_place
                                                      : "write failed: " + io;
      EXPECT_EQ(result.message, Expected(target, cause));
      EXPECT_EQ(folder.Names(), names_before);
      EXPECT_TRUE(fs::is_empty(waiting.path()));
      if (road.existing && !(road.hard_linked && failure == kSync)) {
        EXPECT_EQ(ReadFileBytes(target), "the old contents");
      }
    }
  }
}

}  // namespace
}  // namespace quillform
