#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "PictureTestUtil.h"
#include "picture/TempDir.h"

namespace quillform {
namespace {

namespace fs = std::filesystem;

TEST(TempDir, NamesMapIntoThePrivateDirectory) {
  test::ScratchDir dir;
  const std::string base = TempDirPath();
  EXPECT_EQ(base, dir.File("base") + "/quillform-" + std::to_string(::geteuid()));
  EXPECT_EQ(ResolveTempName("t:temp"), base + "/temp");
  EXPECT_EQ(ResolveTempName("T:temp"), base + "/temp");
  EXPECT_EQ(ResolveTempName("t:"), base);
  EXPECT_EQ(ResolveTempName("/home/x/t:temp"), "/home/x/t:temp");
  EXPECT_EQ(ResolveTempName("picture.png"), "picture.png");
}

TEST(TempDir, IsCreatedPrivateAndReused) {
  test::ScratchDir dir;
  const mode_t old = ::umask(0);  // the directory is 0700 whatever the umask
  std::string error;
  const bool made = EnsureTempDir(&error);
  ::umask(old);
  ASSERT_TRUE(made) << error;
  struct stat st {};
  ASSERT_EQ(::lstat(TempDirPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700U);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_TRUE(EnsureTempDir(&error)) << error;
}

TEST(TempDir, UnsafeDirectoriesAreRefusedWithAReason) {
  const struct {
    const char* name;
    void (*plant)(const test::ScratchDir&);
    const char* reason;
  } cases[] = {
      {"symlink",
       [](const test::ScratchDir& d) {
         fs::create_directory(d.path() / "target");
         fs::permissions(d.path() / "target", fs::perms::owner_all, fs::perm_options::replace);
         fs::create_directory_symlink(d.path() / "target", TempDirPath());
       },
       "is a symlink"},
      {"regular file", [](const test::ScratchDir&) { test::WriteAll(TempDirPath(), std::string("x")); },
       "is not a directory"},
      {"open to others",
       [](const test::ScratchDir&) {
         fs::create_directory(TempDirPath());
         fs::permissions(TempDirPath(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec,
                         fs::perm_options::replace);
       },
       "open to other users"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    c.plant(dir);
    std::string error;
    EXPECT_FALSE(EnsureTempDir(&error));
    EXPECT_NE(error.find(TempDirPath()), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(OpenForWriting("t:temp"), -1);
  }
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

}  // namespace
}  // namespace quillform
