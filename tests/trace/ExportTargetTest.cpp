// Where an export may write and what it says when it cannot: targets that are
// no files, the exact causes, descriptors, the unnamed temporary file, and a
// write-protected file also for root.
#include "trace/AtomicFile.h"
#include "trace/Potrace.h"
#include "trace/VectorExport.h"

#include "TraceTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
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

// Runs `body` in a forked child and hands back the text it produced, or nothing
// when the child did not end normally. The child ends with _exit, so nothing of
// the test program's own shutdown runs twice.
std::optional<std::string> InChild(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::close(pipe_fds[0]);
    const std::string text = body();
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(pipe_fds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char chunk[1024];
  ssize_t n = 0;
  while ((n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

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
    for (const auto& entry : fs::directory_iterator(mount_point)) out += entry.path().filename().string() + " ";
    return out;
  });
  ASSERT_TRUE(text) << "the child did not finish";
  if (*text == "no mount") GTEST_SKIP() << "cannot mount a scratch tmpfs here (needs CAP_SYS_ADMIN)";
  EXPECT_EQ(*text, Expected(fresh, "the disk is full") + "\n" +
                       Expected(old, "the disk is full (replacing a file needs room for the old and the "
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
    if (::geteuid() == 0) {
      const struct passwd* nobody = ::getpwnam("nobody");
      if (nobody == nullptr || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
          ::setuid(nobody->pw_uid) != 0)
        return "no unprivileged user";
    }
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

}  // namespace
}  // namespace quillform
