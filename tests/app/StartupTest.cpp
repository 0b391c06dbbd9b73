// Start-up and shut-down: the order of acquisition and release, the stop on
// the first missing service, and the real program's exit paths.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QtGlobal>

#include "app/Services.h"

extern char** environ;

namespace quillform {
namespace {

std::string ReadAll(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[256];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  return text;
}

// Seven stand-ins that log what happens to them; the one at fail_at refuses.
struct FakeServices {
  explicit FakeServices(int fail_at) {
    for (int i = 0; i < 7; ++i) {
      services.push_back({names[i],
                          [this, i, fail_at](std::string& why) {
                            log.push_back("acquire " + std::to_string(i + 1));
                            if (i == fail_at) why = "injected";
                            return i != fail_at;
                          },
                          [this, i] { log.push_back("release " + std::to_string(i + 1)); }});
    }
  }
  const char* names[7] = {"one", "two", "three", "four", "five", "six", "seven"};
  std::vector<Service> services;
  std::vector<std::string> log;
};

TEST(StartAndRun, StopsAtTheFirstMissingServiceAndReleasesInReverse) {
  for (int fail_at = 0; fail_at <= 7; ++fail_at) {  // 7: none fails
    SCOPED_TRACE("failing service " + std::to_string(fail_at + 1));
    FakeServices fake(fail_at);
    int runs = 0;
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    const int status = StartAndRun(fake.services, [&] {
      ++runs;
      fake.log.push_back("run");
      return kExitOk;
    }, err);

    std::vector<std::string> expected;
    const int acquired = fail_at < 7 ? fail_at : 7;
    for (int i = 1; i <= acquired; ++i) expected.push_back("acquire " + std::to_string(i));
    if (fail_at < 7) {
      expected.push_back("acquire " + std::to_string(fail_at + 1));
    } else {
      expected.push_back("run");
    }
    for (int i = acquired; i >= 1; --i) expected.push_back("release " + std::to_string(i));
    EXPECT_EQ(fake.log, expected);

    const std::string message = ReadAll(err);
    std::fclose(err);
    if (fail_at < 7) {
      EXPECT_EQ(status, kExitServiceMissing);
      EXPECT_EQ(runs, 0);
      EXPECT_EQ(message, std::string("Quillform cannot start: ") + fake.names[fail_at] +
                             " is missing: injected\n");
    } else {
      EXPECT_EQ(status, kExitOk);
      EXPECT_EQ(runs, 1);
      EXPECT_EQ(message, "");
    }
  }
}

TEST(StartAndRun, PassesOnTheApplicationsStatus) {
  FakeServices fake(7);
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(StartAndRun(fake.services, [] { return kExitApplicationNotBuilt; }, err),
            kExitApplicationNotBuilt);
  EXPECT_EQ(fake.log.back(), "release 1");
  std::fclose(err);
}

TEST(SystemServices, AreTheSevenInTheirOrder) {
  SystemServices services;
  std::vector<std::string> names;
  for (const Service& service : services.Table()) names.emplace_back(service.name);
  const std::vector<std::string> expected{
      "the private temporary folder", "Qt Gui " QT_VERSION_STR " or newer", "a display",
      "cairo 1.16 or newer with PDF, SVG and PostScript output", "Qt Widgets",
      "the application object", "the potrace library"};
  EXPECT_EQ(names, expected);
}

// The real program in a child process, with a private TMPDIR and settings home.
class Program {
 public:
  explicit Program(std::vector<std::string> env) {
    std::filesystem::create_directories(home_);
    std::filesystem::permissions(home_, std::filesystem::perms::owner_all);
    env.push_back("TMPDIR=" + home_.string());
    env.push_back("HOME=" + home_.string());
    env.push_back("XDG_CONFIG_HOME=" + (home_ / "config").string());
    env.push_back("XDG_RUNTIME_DIR=" + home_.string());
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char program[] = QUILLFORM_BINARY;
    char extra[] = "--ignored-argument";
    char* argv[] = {program, extra, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (home_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (home_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int rc = posix_spawn(&pid_, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(home_);
  }

  [[nodiscard]] pid_t pid() const { return pid_; }

  // True once the program catches SIGINT, which it does only while its event
  // loop is running.
  [[nodiscard]] bool WaitUntilCatching(int signal_number) const {
    for (int i = 0; i < 600; ++i) {
      std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
          const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
          if ((mask >> (signal_number - 1)) & 1U) return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The exit status, or -1 when it did not end normally within the time.
  int Wait() {
    for (int i = 0; i < 600; ++i) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

  [[nodiscard]] std::string Output(const char* which) const {
    std::ifstream in(home_ / which);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path home_ =
      std::filesystem::temp_directory_path() / ("quillform-startup-" + std::to_string(getpid()) + "-" +
                                                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  pid_t pid_ = -1;
};

TEST(Program, ControlCWhileWaitingEndsWithStatusZero) {
  Program program({"QT_QPA_PLATFORM=offscreen"});
  ASSERT_GT(program.pid(), 0);
  ASSERT_TRUE(program.WaitUntilCatching(SIGINT));
  ASSERT_EQ(kill(program.pid(), SIGINT), 0);
  EXPECT_EQ(program.Wait(), 0);
  EXPECT_EQ(program.Output("out"), "");
}

TEST(Program, WithoutADisplaySaysSoAndFails) {
  Program program({"QT_QPA_PLATFORM=xcb"});  // and no DISPLAY
  ASSERT_GT(program.pid(), 0);
  EXPECT_EQ(program.Wait(), kExitServiceMissing);
  EXPECT_EQ(program.Output("err"), "Quillform cannot start: a display is missing: DISPLAY is not set\n");
  EXPECT_EQ(program.Output("out"), "");
}

}  // namespace
}  // namespace quillform
