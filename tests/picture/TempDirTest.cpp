// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "PictureTestUtil.h"
#include "picture/PictureResult.h"
#include "picture/PictureToPpm.h"
#include "picture/TempDir.h"
#include "support/InChild.h"

namespace quillform {
namespace {

namespace fs = std::filesystem;

TEST(TempDir, NamesMapIntoAFreshlyNamedPrivateFolder) {
  test::ScratchDir dir;
  const std::string folder = TempDirPath();
  const std::string prefix = dir.File("base") + "/quillform-";
  ASSERT_EQ(folder.rfind(prefix, 0), 0U) << folder;
  EXPECT_EQ(folder.size(), prefix.size() + 6) << folder;
  EXPECT_NE(folder.substr(prefix.size()), std::to_string(::geteuid()));
  EXPECT_EQ(ResolveTempName("t:temp"), folder + "/temp");
  EXPECT_EQ(ResolveTempName("T:temp"), folder + "/temp");
  EXPECT_EQ(ResolveTempName("t:"), folder);
  EXPECT_EQ(ResolveTempName("/home/x/t:temp"), "/home/x/t:temp");
  EXPECT_EQ(ResolveTempName("picture.png"), "picture.png");

  // Each start gets its own folder, not a name another user can guess.
  SetTempDirBaseForTesting(dir.File("base"));
  EXPECT_NE(TempDirPath(), folder);
}

TEST(TempDir, IsPrivateWhateverTheUmaskAndGoesWithItsContents) {
  test::ScratchDir dir;
  const mode_t old = ::umask(0777);  // takes the owner's own bits away too
  std::string error;
  const bool made = EnsureTempDir(&error);
  ::umask(old);
  ASSERT_TRUE(made) << error;
  const std::string folder = TempDirPath();
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700U);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_TRUE(EnsureTempDir(&error)) << error;
  EXPECT_EQ(TempDirPath(), folder);

  const int fd = OpenForWriting("t:temp");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "P6\n", 3), 3);
  ::close(fd);
  ReleaseTempDir();
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  EXPECT_TRUE(fs::is_empty(dir.path() / "base"));
}

// Root passes every permission check, so what a permission check decides is
// tried by an ordinary user: body runs in a forked child as "nobody" when the
// tests run as root, else as the user itself, and "t:" is made in a folder of
// that user's own inside dir. Returns the text body gives back, or nothing
// when the child did not finish; "no unprivileged user" when it cannot switch.
std::optional<std::string> AsOrdinaryUser(const test::ScratchDir& dir,
                                          const std::function<std::string()>& body) {
  const fs::path base = dir.path() / "user";
  fs::create_directory(base);
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  if (uid == 0) {
    const struct passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return "no unprivileged user";
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
    fs::permissions(dir.path(), fs::perms(0711));
    if (::chown(base.c_str(), uid, gid) != 0) return "no unprivileged user";
  }
  return InChild([&]() -> std::string {
    if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
      return "no unprivileged user";
    }
    SetTempDirBaseForTesting(base.string());
    return body();
  });
}

// Any umask, also one that takes the owner's read bit, gives a 0700 folder
// this user can use; tried by an ordinary user, to whom the bits apply.
TEST(TempDir, AnOrdinaryUserGetsThePrivateFolderUnderEveryUmask) {
  test::ScratchDir dir;
  const auto problems = AsOrdinaryUser(dir, [] {
    std::string found;
    for (const mode_t mask : {0022, 0077, 0100, 0200, 0400, 0700, 0777}) {
      const std::string which = "umask 0" + std::to_string(mask >> 6) + std::to_string((mask >> 3) & 7) +
                                std::to_string(mask & 7) + ": ";
      const mode_t old = ::umask(mask);
      std::string error;
      const bool made = EnsureTempDir(&error);
      ::umask(old);
      if (!made) {
        found += which + error + "\n";
        continue;
      }
      struct stat st {};
      const std::string folder = TempDirPath();
      if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 07777) != 0700 ||
          st.st_uid != ::geteuid()) {
        found += which + "not a 0700 folder of this user\n";
      }
      const int fd = OpenForWriting("t:temp");
      if (fd < 0) found += which + "t:temp cannot be written: " + std::strerror(errno) + "\n";
      if (fd >= 0) ::close(fd);
      ReleaseTempDir();
    }
    return found;
  });
  ASSERT_TRUE(problems) << "the child did not finish";
  if (*problems == "no unprivileged user") GTEST_SKIP() << "cannot run as user nobody";
  EXPECT_EQ(*problems, "");
}

// A base folder this user may not write, refused with its reason in words.
TEST(TempDir, AnOrdinaryUserIsToldWhyTheFolderCannotBeMade) {
  test::ScratchDir dir;
  const auto error = AsOrdinaryUser(dir, [&dir] {
    fs::permissions(dir.path() / "user", fs::perms(0500), fs::perm_options::replace);
    std::string why;
    return EnsureTempDir(&why) ? std::string("made") : why;
  });
  ASSERT_TRUE(error) << "the child did not finish";
  if (*error == "no unprivileged user") GTEST_SKIP() << "cannot run as user nobody";
  EXPECT_EQ(*error, "it cannot be made in " + dir.File("user") + ": this user may not create anything there");
}

TEST(TempDir, NamesPlantedInTheSharedFolderDoNotBlockTheStart) {
  test::ScratchDir dir;
  const fs::path base = dir.path() / "base";
  const std::string uid = std::to_string(::geteuid());
  fs::create_directory(dir.path() / "target");
  fs::create_directory_symlink(dir.path() / "target", base / ("quillform-" + uid));
  test::WriteAll((base / "quillform-0").string(), std::string("x"));
  std::string error;
  EXPECT_TRUE(EnsureTempDir(&error)) << error;
  EXPECT_GE(OpenForWriting("t:temp"), 0);
  EXPECT_TRUE(fs::is_empty(dir.path() / "target"));
}

TEST(TempDir, AFolderThatCannotBeMadeIsExplainedInWords) {
  const struct {
    const char* name;
    void (*plant)(const test::ScratchDir&);
    const char* words;
    bool as_root;  // root may create in any folder, so the case means nothing then
  } cases[] = {
      {"base missing", [](const test::ScratchDir& d) { fs::remove(d.path() / "base"); },
       "that folder does not exist", true},
      {"base a file",
       [](const test::ScratchDir& d) {
         fs::remove(d.path() / "base");
         test::WriteAll(d.File("base"), std::string("x"));
       },
       "that is not a folder", true},
      {"base read-only",
       [](const test::ScratchDir& d) {
         fs::permissions(d.path() / "base", fs::perms(0500), fs::perm_options::replace);
       },
       "this user may not create anything there", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.as_root && ::geteuid() == 0) continue;
    test::ScratchDir dir;
    c.plant(dir);
    std::string error;
    EXPECT_FALSE(EnsureTempDir(&error));
    EXPECT_EQ(error, "it cannot be made in " + dir.File("base") + ": " + c.words);
    EXPECT_EQ(OpenForWriting("t:temp"), -1);
    EXPECT_EQ(TempDirPath(), "");
  }
}

TEST(TempDir, AFolderChangedAfterItWasMadeIsRefused) {
  const struct {
    const char* name;
    bool (*change)(const test::ScratchDir&, const std::string& folder);  // false: cannot here
    const char* reason;
    int error;
  } cases[] = {
      {"given to another user",
       [](const test::ScratchDir&, const std::string& folder) {
         // Only root can give a folder away; root passes every permission check, so
         // only the owner check stands between it and the other user's folder.
         return ::geteuid() == 0 && ::chown(folder.c_str(), 65534, 65534) == 0;
       },
       "belongs to another user", EPERM},
      {"opened to others",
       [](const test::ScratchDir&, const std::string& folder) { return ::chmod(folder.c_str(), 0755) == 0; },
       "is open to other users", EPERM},
      {"replaced by a symlink",
       [](const test::ScratchDir& d, const std::string& folder) {
         fs::remove(folder);
         fs::create_directory(d.path() / "elsewhere");
         fs::create_directory_symlink(d.path() / "elsewhere", folder);
         return true;
       },
       "is a symlink", ELOOP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    ASSERT_TRUE(EnsureTempDir());
    const std::string folder = TempDirPath();
    if (!c.change(dir, folder)) continue;
    std::string error;
    EXPECT_FALSE(EnsureTempDir(&error));
    EXPECT_EQ(error.rfind(folder + " " + c.reason, 0), 0U) << error;
    errno = 0;
    EXPECT_EQ(OpenForWriting("t:temp"), -1);
    EXPECT_EQ(errno, c.error);
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere" / "temp"));
  }
}

TEST(TempDir, ATempNameIsOnePlainFileName) {
  test::ScratchDir dir;
  ASSERT_TRUE(EnsureTempDir());
  fs::create_directory(ResolveTempName("t:sub"));
  for (const char* name : {"t:../x", "t:..", "t:.", "t:sub/x", "t:/x", "T:../../x", "t:x/"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsValidTempFileName(name));
    EXPECT_EQ(ResolveTempName(name), "");
    errno = 0;
    EXPECT_EQ(OpenForWriting(name), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(OpenForReading(name), nullptr);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "base" / "x"));
  EXPECT_FALSE(fs::exists(dir.path() / "x"));
  EXPECT_FALSE(fs::exists(ResolveTempName("t:sub") + "/x"));
  EXPECT_TRUE(IsValidTempFileName("t:temp"));
  EXPECT_TRUE(IsValidTempFileName("t:..temp"));

  // The conversion refuses such a name as a name, not as a file of the wrong kind.
  const std::string picture = dir.Write("white.pgm", std::string("P5\n1 1\n255\n\xff", 12));
  for (const char* name : {"t:../x", "t:sub/x", "t:."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PictureToPpm(picture.c_str(), name), kPictureBadName);
  }
  EXPECT_STREQ(PictureResultText(kPictureBadName), "the file name is not valid");
  EXPECT_FALSE(fs::exists(dir.path() / "base" / "x"));
  EXPECT_EQ(PictureToPpm(picture.c_str(), "t:temp"), kPictureOk);
}

TEST(TempDir, FilesAreOpenedWithoutFollowingLinks) {
  test::ScratchDir dir;
  ASSERT_TRUE(EnsureTempDir());
  test::WriteAll(dir.File("secret"), std::string("secret"));
  fs::create_symlink(dir.File("secret"), ResolveTempName("t:link"));
  errno = 0;
  EXPECT_EQ(OpenForReading("t:link"), nullptr);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(OpenForWriting("t:link"), -1);
  EXPECT_EQ(test::ReadAll(dir.File("secret")), test::Bytes({'s', 'e', 'c', 'r', 'e', 't'}));

  // A file left with wider permissions is made 0600 and emptied when written.
  test::WriteAll(ResolveTempName("t:temp"), std::string("old content"));
  fs::permissions(ResolveTempName("t:temp"), fs::perms(0644), fs::perm_options::replace);
  const int fd = OpenForWriting("t:temp");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "new", 3), 3);
  ::close(fd);
  struct stat st {};
  ASSERT_EQ(::stat(ResolveTempName("t:temp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600U);
  std::FILE* in = OpenForReading("t:temp");
  ASSERT_NE(in, nullptr);
  char text[8] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, in), 3U);
  std::fclose(in);
  EXPECT_STREQ(text, "new");
}

// The names in a folder and, for each folder among them, what is inside,
// as the disk has them.
std::set<std::string> Listing(const fs::path& base) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(base)) {
    const std::string name = entry.path().filename().string();
    names.insert(name);
    if (entry.is_directory() && !entry.is_symlink()) {
      std::error_code ec;
      for (const auto& inner : fs::recursive_directory_iterator(entry.path(), ec)) {
        names.insert(name + "/" + fs::relative(inner.path(), entry.path()).string());
      }
    }
  }
  return names;
}

void MakeLeftFolder(const fs::path& folder) {
  fs::create_directories(folder / "sub");
  test::WriteAll((folder / "temp").string(), std::string(100, 'x'));
  test::WriteAll((folder / "sub" / "x").string(), std::string("x"));
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

// A start removes what killed runs of this user left in its base, and only
// that: a folder in use (its lock held), a link of the pattern (nor what it
// points to), a file, a name not of the pattern and another user's folder
// stay as they are.
TEST(TempDir, AStartRemovesOnlyThisUsersFoldersThatNoRunHolds) {
  test::ScratchDir dir;
  const fs::path base = dir.path() / "base";
  MakeLeftFolder(base / "quillform-Dead01");
  MakeLeftFolder(base / "quillform-Live01");
  MakeLeftFolder(dir.path() / "target");
  fs::create_directory_symlink(dir.path() / "target", base / "quillform-Link01");
  test::WriteAll((base / "quillform-File01").string(), std::string("x"));
  MakeLeftFolder(base / "quillform-dead-1");
  std::set<std::string> kept;
  const struct passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() == 0 && nobody != nullptr) {
    MakeLeftFolder(base / "quillform-Othr01");
    fs::permissions(base / "quillform-Othr01", fs::perms::all, fs::perm_options::replace);
    ASSERT_EQ(::chown((base / "quillform-Othr01").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  const int live = ::open((base / "quillform-Live01").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);  // as a running program holds its folder
  std::set<std::string> expected = Listing(base);
  for (auto it = expected.begin(); it != expected.end();) {
    it = it->rfind("quillform-Dead01", 0) == 0 ? expected.erase(it) : std::next(it);
  }
  const std::set<std::string> target_before = Listing(dir.path() / "target");

  ASSERT_TRUE(EnsureTempDir());
  expected.insert(fs::path(TempDirPath()).filename().string());
  EXPECT_EQ(Listing(base), expected);
  EXPECT_EQ(Listing(dir.path() / "target"), target_before);
  ::close(live);

  // Once its lock is released that folder counts as left behind; a folder
  // whose lock another holder takes over stays.
  const std::string own = TempDirPath();
  SetTempDirBaseForTesting(base.string());
  const int held = ::open(own.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ASSERT_TRUE(EnsureTempDir());
  EXPECT_FALSE(fs::exists(base / "quillform-Live01"));
  EXPECT_TRUE(fs::is_directory(own));
  ::close(held);
  ReleaseTempDir();
}

// An ordinary user's start leaves a folder of root's alone, even one it
// could open and empty, and removes its own left folder.
TEST(TempDir, AnOrdinaryUsersStartLeavesRootsFolders) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another user";
  test::ScratchDir dir;
  fs::create_directory(dir.path() / "user");
  MakeLeftFolder(dir.path() / "user" / "quillform-Root01");
  fs::permissions(dir.path() / "user" / "quillform-Root01", fs::perms::all, fs::perm_options::replace);
  const auto left = AsOrdinaryUser(dir, [&dir] {
    const fs::path base = dir.path() / "user";
    MakeLeftFolder(base / "quillform-Dead01");
    if (!EnsureTempDir()) return std::string("no folder");
    std::string names;
    for (const std::string& name : Listing(base)) {
      if (name != fs::path(TempDirPath()).filename().string()) names += name + "\n";
    }
    ReleaseTempDir();
    return names;
  });
  ASSERT_TRUE(left) << "the child did not finish";
  if (*left == "no unprivileged user") GTEST_SKIP() << "cannot run as user nobody";
  EXPECT_EQ(*left, "quillform-Root01\nquillform-Root01/sub\nquillform-Root01/sub/x\nquillform-Root01/temp\n");
}

}  // namespace
}  // namespace quillform
