// Start-up and shut-down: the order of acquisition and release, the stop on
// the first missing service, and the real program's exit paths.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

TEST(QtPlatformCandidates, FollowQtsOwnOrder) {
  const struct {
    std::vector<std::pair<const char*, const char*>> env;
    std::vector<std::string> expected;
  } cases[] = {
      {{}, {"xcb"}},
      {{{"DISPLAY", ":0"}}, {"xcb"}},
      {{{"XDG_SESSION_TYPE", "wayland"}}, {"wayland", "xcb"}},
      {{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {"wayland", "xcb"}},
      {{{"XDG_SESSION_TYPE", "tty"}}, {"xcb"}},
      {{{"QT_QPA_PLATFORM", "offscreen:size=640x480"}, {"XDG_SESSION_TYPE", "wayland"}}, {"offscreen:size=640x480"}},
      {{{"QT_QPA_PLATFORM", "wayland;xcb"}}, {"wayland", "xcb"}},
      {{{"QT_QPA_PLATFORM", "xcb;;offscreen;"}}, {"xcb", "offscreen"}},
      {{{"QT_QPA_PLATFORM", ""}, {"WAYLAND_DISPLAY", "w"}}, {"wayland", "xcb"}},
  };
  for (const auto& c : cases) {
    const auto getenv = [&c](const char* name) -> const char* {
      for (const auto& [key, value] : c.env) {
        if (std::string_view(key) == name) return value;
      }
      return nullptr;
    };
    EXPECT_EQ(QtPlatformCandidates(getenv), c.expected);
  }
}

TEST(ProgramStatus, IsZeroOnlyAfterAQuit) {
  EXPECT_EQ(ProgramStatus(1), 0);
  EXPECT_EQ(ProgramStatus(0), 2);
}

// How the real program is started beside its environment.
struct Launch {
  std::string picture;               // named first on the command line
  rlim_t file_size_limit = RLIM_INFINITY;  // RLIMIT_FSIZE in bytes
};

// The real program in a child process, with a private TMPDIR and settings
// home. It starts with SIGXFSZ at its default action whatever the test runner
// does, so only the program's own start-up decides what that signal does.
class Program {
 public:
  explicit Program(std::vector<std::string> env, const Launch& launch = {}) {
    std::filesystem::create_directories(home_);
    std::filesystem::permissions(home_, std::filesystem::perms::owner_all);
    auto add_unless_given = [&env](const std::string& name, const std::string& value) {
      for (const std::string& entry : env) {
        if (entry.rfind(name + "=", 0) == 0) return;
      }
      env.push_back(name + "=" + value);
    };
    add_unless_given("TMPDIR", home_.string());
    add_unless_given("HOME", home_.string());
    add_unless_given("XDG_CONFIG_HOME", (home_ / "config").string());
    add_unless_given("XDG_RUNTIME_DIR", home_.string());
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = QUILLFORM_BINARY;
    std::string first = launch.picture.empty() ? "--ignored-argument" : launch.picture;
    char* argv[] = {program.data(), first.data(), nullptr};
    const std::string out = (home_ / "out").string();
    const std::string err = (home_ / "err").string();
    const rlimit limit{launch.file_size_limit, launch.file_size_limit};
    pid_ = fork();
    if (pid_ == 0) {
      const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(126);
      signal(SIGXFSZ, SIG_DFL);
      if (launch.file_size_limit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(home_);
  }

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] const std::filesystem::path& home() const { return home_; }

  // The private temporary folders the program has made in its TMPDIR.
  [[nodiscard]] std::vector<std::filesystem::path> TempFolders() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(home_)) {
      if (entry.path().filename().string().rfind("quillform-", 0) == 0) found.push_back(entry.path());
    }
    return found;
  }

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

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the program until its event loop waits, then sends control-C. The
// teardown must really have run: the window's place is written into the
// program's own settings and the private temporary folder is gone.
void ExpectControlCEndsCleanly(Program& program) {
  ASSERT_GT(program.pid(), 0);
  ASSERT_TRUE(program.WaitUntilCatching(SIGINT)) << program.Output("err");
  const auto folders = program.TempFolders();
  ASSERT_EQ(folders.size(), 1U);
  EXPECT_EQ(std::filesystem::status(folders[0]).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  ASSERT_EQ(kill(program.pid(), SIGINT), 0);
  EXPECT_EQ(program.Wait(), 0) << program.Output("err");
  EXPECT_EQ(program.Output("out"), "");
  EXPECT_NE(ReadFile(program.home() / "config" / "Quillform" / "Quillform.conf").find("Quillform1="),
            std::string::npos);
  EXPECT_TRUE(program.TempFolders().empty());
}

TEST(Program, ControlCWhileWaitingTearsDownAndEndsWithStatusZero) {
  Program program({"QT_QPA_PLATFORM=offscreen"});
  ExpectControlCEndsCleanly(program);
}

// Under a file size limit the conversion of a picture into "t:temp" fails
// at the limit; the window must stay up (not die by SIGXFSZ), and a control-C
// afterwards still tears down and removes the private folder with the part
// written.
TEST(Program, AFileSizeLimitFailsTheConversionNotTheWindow) {
  const auto pictures = std::filesystem::temp_directory_path() / ("quillform-fsize-" + std::to_string(getpid()));
  std::filesystem::create_directories(pictures);
  const auto picture = pictures / "grey.pgm";
  constexpr int kSide = 1000;  // 3 MB as "t:temp"
  std::ofstream(picture, std::ios::binary) << "P5\n" << kSide << " " << kSide << "\n255\n"
                                           << std::string(std::size_t{kSide} * kSide, '\x80');
  constexpr rlim_t kLimit = 512 * 1024;
  {
    Program program({"QT_QPA_PLATFORM=offscreen"}, {picture.string(), kLimit});
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(program.WaitUntilCatching(SIGINT)) << program.Output("err");
    const auto folders = program.TempFolders();
    ASSERT_EQ(folders.size(), 1U);
    // The conversion has come to the limit once "t:temp" holds that much.
    std::error_code ec;
    // (file_size gives -1 with ec set while the file is not there yet.)
    for (int i = 0; i < 600; ++i) {
      const auto size = std::filesystem::file_size(folders[0] / "temp", ec);
      if (!ec && size >= kLimit) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(std::filesystem::file_size(folders[0] / "temp", ec), kLimit);
    ASSERT_EQ(kill(program.pid(), SIGINT), 0);
    EXPECT_EQ(program.Wait(), 0) << "not ended normally (status 153 is death by SIGXFSZ)";
    EXPECT_TRUE(program.TempFolders().empty());
  }
  std::filesystem::remove_all(pictures);
}

TEST(Program, TheEndOfTheSessionTearsDownLikeControlC) {
  for (const int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    Program program({"QT_QPA_PLATFORM=offscreen"});
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(program.WaitUntilCatching(signal_number)) << program.Output("err");
    ASSERT_EQ(kill(program.pid(), signal_number), 0);
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_TRUE(program.TempFolders().empty());
  }
}

TEST(Program, AFallbackListStartsOnItsFirstUsablePlatform) {
  Program program({"QT_QPA_PLATFORM=xcb;offscreen"});  // and no DISPLAY
  ExpectControlCEndsCleanly(program);
}

TEST(Program, NamesPlantedInTheTemporaryFolderDoNotStopIt) {
  const auto shared = std::filesystem::temp_directory_path() / ("quillform-planted-" + std::to_string(getpid()));
  std::filesystem::create_directories(shared);
  const std::string uid = std::to_string(getuid());
  std::filesystem::create_directory(shared / ("quillform-" + uid));
  std::ofstream(shared / "quillform-XXXXXX") << "x";
  {
    Program program({"QT_QPA_PLATFORM=offscreen", "TMPDIR=" + shared.string()});
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(program.WaitUntilCatching(SIGINT)) << program.Output("err");
    ASSERT_EQ(kill(program.pid(), SIGINT), 0);
    EXPECT_EQ(program.Wait(), 0);
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(shared)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"quillform-" + uid, "quillform-XXXXXX"}));
  std::filesystem::remove_all(shared);
}

// An X display number nobody serves here.
std::string UnservedDisplay() {
  for (int n = 7319; n < 7400; ++n) {
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) return ":" + std::to_string(n);
  }
  return ":7319";
}

// Start-up failures: one line on standard error, status 1, never an abort.
TEST(Program, EachMissingServiceGivesOneLineAndStatusOne) {
  const std::string display = UnservedDisplay();
  const struct {
    const char* name;
    std::vector<std::string> env;
    std::string line;
  } cases[] = {
      {"no DISPLAY", {"QT_QPA_PLATFORM=xcb"}, "a display is missing: DISPLAY is not set"},
      {"X server unreachable",
       {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display},
       "a display is missing: cannot connect to the X display \"" + display + "\""},
      {"no Wayland compositor",
       {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=wayland-none"},
       "a display is missing: no Wayland compositor answers at @HOME@/wayland-none (No such file or directory)"},
      {"fallback list, nothing usable",
       {"QT_QPA_PLATFORM=wayland;xcb"},
       "a display is missing: platform \"wayland\": no Wayland compositor answers at @HOME@/wayland-0 "
       "(No such file or directory); platform \"xcb\": DISPLAY is not set"},
      {"Wayland session, no compositor, no DISPLAY",
       {"XDG_SESSION_TYPE=wayland"},
       "a display is missing: platform \"wayland\": no Wayland compositor answers at @HOME@/wayland-0 "
       "(No such file or directory); platform \"xcb\": DISPLAY is not set"},
      {"a platform that cannot be checked",
       {"QT_QPA_PLATFORM=eglfs"},
       "a display is missing: platform \"eglfs\": it cannot be checked before Qt starts (use xcb, wayland or "
       "offscreen)"},
      {"unknown platform",
       {"QT_QPA_PLATFORM=nosuchplatform"},
       "a display is missing: platform \"nosuchplatform\": Qt has no plugin for it"},
      {"temporary folder cannot be made",
       {"QT_QPA_PLATFORM=offscreen", "TMPDIR=/nonexistent-quillform-base"},
       "the private temporary folder is missing: it cannot be made in /nonexistent-quillform-base (named by "
       "TMPDIR): that folder does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program program(c.env);
    ASSERT_GT(program.pid(), 0);
    EXPECT_EQ(program.Wait(), kExitServiceMissing);
    std::string line = "Quillform cannot start: " + c.line + "\n";
    if (const auto at = line.find("@HOME@"); at != std::string::npos) line.replace(at, 6, program.home().string());
    EXPECT_EQ(program.Output("err"), line);
    EXPECT_EQ(program.Output("out"), "");
    EXPECT_TRUE(program.TempFolders().empty());
  }
}

// A real Wayland compositor, headless, for the session Debian starts by default.
class Compositor {
 public:
  explicit Compositor(const std::filesystem::path& runtime) {
    std::string program = "/usr/bin/weston";
    if (!std::filesystem::exists(program)) return;
    std::string runtime_env = "XDG_RUNTIME_DIR=" + runtime.string();
    std::vector<std::string> args{program, "--backend=headless-backend.so", "--socket=" + std::string(kSocket),
                                  "--idle-time=0", "--no-config"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    char* envp[] = {runtime_env.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (runtime / "weston.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; pid_ > 0 && i < 200 && !std::filesystem::exists(runtime / kSocket); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ready_ = pid_ > 0 && std::filesystem::exists(runtime / kSocket);
  }
  ~Compositor() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  static constexpr const char* kSocket = "wayland-quillform-test";
  [[nodiscard]] bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

TEST(Program, RunsOnAWaylandSessionsOwnCompositor) {
  if (!std::filesystem::exists("/usr/bin/weston")) GTEST_SKIP() << "weston is not installed";
  std::string pattern = (std::filesystem::temp_directory_path() / "quillform-runtime-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path runtime(pattern);
  {
    Compositor compositor(runtime);
    ASSERT_TRUE(compositor.ready()) << ReadFile(runtime / "weston.log");
    // What a Debian desktop session sets; QT_QPA_PLATFORM and DISPLAY are not set.
    // Under the sanitizers, libwayland-client and a driver module that is
    // unloaded before the report (so it cannot be named in a suppression)
    // leak a few hundred bytes at exit inside Qt's Wayland plugin; the leak
    // check of our own code runs on every other path of the real program.
    Program program({"XDG_SESSION_TYPE=wayland", std::string("WAYLAND_DISPLAY=") + Compositor::kSocket,
                     "XDG_RUNTIME_DIR=" + runtime.string(), "ASAN_OPTIONS=detect_leaks=0"});
    ExpectControlCEndsCleanly(program);
  }
  std::filesystem::remove_all(runtime);
}

}  // namespace
}  // namespace quillform
