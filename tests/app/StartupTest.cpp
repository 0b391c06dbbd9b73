// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and shut-down: the order of acquisition and release, the stop on
// the first missing service, and the real program's exit paths.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QLibraryInfo>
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
    const int status = StartAndRun(
        fake.services,
        [&] {
          ++runs;
          fake.log.push_back("run");
          return kExitOk;
        },
        err);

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
      EXPECT_EQ(message,
                std::string("Quillform cannot start: ") + fake.names[fail_at] + " is missing: injected\n");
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
  EXPECT_EQ(StartAndRun(
                fake.services, [] { return kExitApplicationNotBuilt; }, err),
            kExitApplicationNotBuilt);
  EXPECT_EQ(fake.log.back(), "release 1");
  std::fclose(err);
}

TEST(SystemServices, AreTheSevenInTheirOrder) {
  SystemServices services;
  std::vector<std::string> names;
  for (const Service& service : services.Table()) names.emplace_back(service.name);
  const std::vector<std::string> expected{"the private temporary folder",
                                          "Qt Gui " QT_VERSION_STR " or newer",
                                          "a display",
                                          "cairo 1.16 or newer with PDF, SVG and PostScript output",
                                          "Qt Widgets",
                                          "the application object",
                                          "the potrace library"};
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
      {{{"QT_QPA_PLATFORM", "offscreen:size=640x480"}, {"XDG_SESSION_TYPE", "wayland"}},
       {"offscreen:size=640x480"}},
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

TEST(ParseCommandLine, TakesTheOptionsAndTheFirstPicture) {
  using Action = CommandLine::Action;
  const struct {
    std::vector<const char*> args;
    Action action;
    std::string picture;
    std::string problem;
  } cases[] = {
      {{}, Action::kRun, "", ""},
      {{"a.png"}, Action::kRun, "a.png", ""},
      {{"a.png", "b.png"}, Action::kRun, "a.png", ""},
      {{"--", "-a.png"}, Action::kRun, "-a.png", ""},
      {{"a.png", "--", "--help"}, Action::kRun, "a.png", ""},
      {{"--help"}, Action::kHelp, "", ""},
      {{"a.png", "--version", "--help"}, Action::kVersion, "", ""},
      {{"-x", "--help"}, Action::kBadUsage, "", "unknown option '-x' (try 'quillform --help')"},
      {{"a.png", "--help=all"},
       Action::kBadUsage,
       "",
       "unknown option '--help=all' (try 'quillform --help')"},
      {{"-"}, Action::kBadUsage, "", "unknown option '-' (try 'quillform --help')"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"quillform"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.action, c.action);
    if (c.action == Action::kRun) {
      EXPECT_EQ(line.picture, c.picture);
    }
    EXPECT_EQ(line.problem, c.problem);
  }
}

TEST(ProgramStatus, IsZeroOnlyAfterAQuit) {
  EXPECT_EQ(ProgramStatus(1), 0);
  EXPECT_EQ(ProgramStatus(0), 2);
}

// How the real program is started beside its environment.
struct Launch {
  std::string picture;                     // named first on the command line
  rlim_t file_size_limit = RLIM_INFINITY;  // RLIMIT_FSIZE in bytes
  std::vector<std::string> args;           // the whole command line after the name, instead of picture
  bool ignore_sighup = false;              // as nohup starts it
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
    std::vector<std::string> args = launch.args;
    if (args.empty() && !launch.picture.empty()) args.push_back(launch.picture);
    std::vector<char*> argv{program.data()};
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string out = (home_ / "out").string();
    const std::string err = (home_ / "err").string();
    const rlimit limit{launch.file_size_limit, launch.file_size_limit};
    pid_ = fork();
    if (pid_ == 0) {
      const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(126);
      signal(SIGXFSZ, SIG_DFL);
      signal(SIGHUP, launch.ignore_sighup ? SIG_IGN : SIG_DFL);
      const rlimit no_core{0, 0};  // the crash tests kill it with SIGSEGV
      setrlimit(RLIMIT_CORE, &no_core);
      if (launch.file_size_limit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
      execve(argv[0], argv.data(), envp.data());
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
    const int status = WaitStatus();
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // waitpid's status, or -1 when it did not end within the time.
  int WaitStatus() {
    for (int i = 0; i < 600; ++i) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

  // The signals the kernel says it ignores and catches (/proc's SigIgn and
  // SigCgt masks).
  [[nodiscard]] std::pair<unsigned long long, unsigned long long> Dispositions() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    unsigned long long ignored = 0;
    unsigned long long caught = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigIgn:", 0) == 0) ignored = std::stoull(line.substr(7), nullptr, 16);
      if (line.rfind("SigCgt:", 0) == 0) caught = std::stoull(line.substr(7), nullptr, 16);
    }
    return {ignored, caught};
  }

  [[nodiscard]] std::string Output(const char* which) const {
    std::ifstream in(home_ / which);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path home_ = std::filesystem::temp_directory_path() /
                                ("quillform-startup-" + std::to_string(getpid()) + "-" +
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
  const auto pictures =
      std::filesystem::temp_directory_path() / ("quillform-fsize-" + std::to_string(getpid()));
  std::filesystem::create_directories(pictures);
  const auto picture = pictures / "grey.pgm";
  constexpr int kSide = 1000;  // 3 MB as "t:temp"
  std::ofstream(picture, std::ios::binary) << "P5\n"
                                           << kSide << " " << kSide << "\n255\n"
                                           << std::string(std::size_t{kSide} * kSide, '\x80');
  constexpr rlim_t kLimit = 512 * 1024;
  {
    Launch launch;
    launch.picture = picture.string();
    launch.file_size_limit = kLimit;
    Program program({"QT_QPA_PLATFORM=offscreen"}, launch);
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
  const auto shared =
      std::filesystem::temp_directory_path() / ("quillform-planted-" + std::to_string(getpid()));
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
  for (const auto& entry : std::filesystem::directory_iterator(shared))
    left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"quillform-" + uid, "quillform-XXXXXX"}));
  std::filesystem::remove_all(shared);
}

// What the manual page says: its synopsis as one line, the options it lists
// under OPTIONS, and its version.
struct ManualPage {
  std::string synopsis;
  std::vector<std::string> options;
  std::string version;
};

ManualPage ReadManualPage() {
  std::ifstream page(std::string(QUILLFORM_SOURCE_DIR) + "/data/quillform.1");
  ManualPage manual;
  std::string section;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".TH ", 0) == 0) manual.version = line.substr(line.find("\"Quillform ") + 11, 3);
    if (line.rfind(".SH ", 0) == 0) section = line.substr(4);
    if (section == "OPTIONS" && line.rfind(".B \\-\\-", 0) == 0)
      manual.options.push_back("--" + line.substr(7));
    if (section == "SYNOPSIS" && line.rfind(".SH", 0) != 0) {
      // ".B quillform", ".RB [ \-\-help ]", ".RI [ PICTURE ]"
      std::string word = line.substr(line.find(' ') + 1);
      for (std::size_t at; (at = word.find('\\')) != std::string::npos;) word.erase(at, 1);
      for (std::size_t at; (at = word.find(' ')) != std::string::npos && word.front() == '[';)
        word.erase(at, 1);
      manual.synopsis += (manual.synopsis.empty() ? "" : " ") + word;
    }
  }
  return manual;
}

// --help and --version answer on standard output with status 0 without
// starting anything (no display, a TMPDIR the folder cannot be made in),
// in agreement with the manual page; a wrong option is one line and status 2.
TEST(Program, AnswersItsOptionsWithoutADisplay) {
  const ManualPage manual = ReadManualPage();
  ASSERT_EQ(manual.options, (std::vector<std::string>{"--help", "--version", "--"}));
  const std::vector<std::string> no_start{"TMPDIR=/nonexistent-quillform-base"};
  {
    Launch launch;
    launch.args = {"--help"};
    Program program(no_start, launch);
    EXPECT_EQ(program.Wait(), 0);
    const std::string out = program.Output("out");
    EXPECT_EQ(out.substr(0, out.find('\n')), "Usage: " + manual.synopsis);
    for (const std::string& option : manual.options) {
      EXPECT_NE(out.find("\n      " + option + " "), std::string::npos) << option << " missing in\n" << out;
    }
    EXPECT_EQ(program.Output("err"), "");
  }
  {
    Launch launch;
    launch.args = {"--version"};
    Program program(no_start, launch);
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_EQ(program.Output("out"), "quillform (Quillform) " + manual.version + "\n");
    EXPECT_EQ(program.Output("err"), "");
  }
  {
    Launch launch;
    launch.args = {"--frobnicate", "picture.png"};
    Program program(no_start, launch);
    EXPECT_EQ(program.Wait(), 2);
    EXPECT_EQ(program.Output("out"), "");
    EXPECT_EQ(program.Output("err"), "quillform: unknown option '--frobnicate' (try 'quillform --help')\n");
  }
  {
    // After "--" a name starting with "-" is a picture, and the start goes on.
    Launch launch;
    launch.args = {"--", "-picture.png"};
    Program program(no_start, launch);
    EXPECT_EQ(program.Wait(), kExitServiceMissing);
    EXPECT_EQ(
        program.Output("err").rfind("Quillform cannot start: the private temporary folder is missing", 0),
        0U);
  }
}

// Started under nohup, the window stays when its terminal goes: the kernel
// drops the SIGHUP, and control-C still ends it cleanly.
TEST(Program, AnIgnoredHangUpStaysIgnored) {
  Launch launch;
  launch.ignore_sighup = true;
  Program program({"QT_QPA_PLATFORM=offscreen"}, launch);
  ASSERT_GT(program.pid(), 0);
  ASSERT_TRUE(program.WaitUntilCatching(SIGINT)) << program.Output("err");
  const auto [ignored, caught] = program.Dispositions();
  const unsigned long long hup = 1ULL << (SIGHUP - 1);
  EXPECT_EQ(ignored & hup, hup);
  EXPECT_EQ(caught & hup, 0U);
  ASSERT_EQ(kill(program.pid(), SIGHUP), 0);
  ExpectControlCEndsCleanly(program);
}

// The folders in a shared TMPDIR, by name.
std::set<std::string> FoldersIn(const std::filesystem::path& base) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(base)) names.insert(entry.path().filename());
  return names;
}

// A run killed with SIGKILL leaves its folder; the next start removes it,
// and leaves a running one's and another user's.
TEST(Program, AStartRemovesWhatAKilledRunLeft) {
  const auto shared =
      std::filesystem::temp_directory_path() / ("quillform-shared-" + std::to_string(getpid()));
  std::filesystem::create_directories(shared);
  const std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "TMPDIR=" + shared.string()};
  std::set<std::string> others;
  if (const struct passwd* nobody = getpwnam("nobody"); geteuid() == 0 && nobody != nullptr) {
    const auto other = shared / "quillform-Othr01";
    std::filesystem::create_directory(other);
    std::ofstream(other / "temp") << "another user's";
    ASSERT_EQ(chown((other / "temp").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chown(other.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    others.insert(other.filename());
  }
  {
    Program killed(env);
    ASSERT_TRUE(killed.WaitUntilCatching(SIGINT)) << killed.Output("err");
    const std::set<std::string> left = FoldersIn(shared);
    ASSERT_EQ(kill(killed.pid(), SIGKILL), 0);
    EXPECT_EQ(killed.WaitStatus(), SIGKILL);
    EXPECT_EQ(FoldersIn(shared), left);
    Program running(env);
    ASSERT_TRUE(running.WaitUntilCatching(SIGINT)) << running.Output("err");
    const std::set<std::string> with_running = FoldersIn(shared);
    Program next(env);
    ASSERT_TRUE(next.WaitUntilCatching(SIGINT)) << next.Output("err");
    std::set<std::string> now = FoldersIn(shared);
    std::set<std::string> expected = with_running;
    for (const std::string& name : left) {
      if (others.count(name) == 0) expected.erase(name);
    }
    for (const std::string& name : now) {
      if (with_running.count(name) == 0) expected.insert(name);  // the new run's own
    }
    EXPECT_EQ(now, expected);
    EXPECT_EQ(now.size(), others.size() + 2);
    if (!others.empty()) {
      EXPECT_EQ(ReadFile(shared / "quillform-Othr01" / "temp"), "another user's");
    }
    for (Program* program : {&running, &next}) {
      ASSERT_EQ(kill(program->pid(), SIGINT), 0);
      EXPECT_EQ(program->Wait(), 0);
    }
  }
  std::filesystem::remove_all(shared);
}

// A crash still removes the private folder with what is in it, and the
// program still dies of the signal. (AddressSanitizer would report these
// signals and exit instead; that reporting is off for the child.)
TEST(Program, ACrashRemovesThePrivateFolderAndIsStillACrash) {
  for (const int signal_number : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
    SCOPED_TRACE(strsignal(signal_number));
    Program program(
        {"QT_QPA_PLATFORM=offscreen", "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0"});
    ASSERT_TRUE(program.WaitUntilCatching(SIGINT)) << program.Output("err");
    const auto folders = program.TempFolders();
    ASSERT_EQ(folders.size(), 1U);
    std::ofstream(folders[0] / "temp") << "the last picture";
    ASSERT_EQ(kill(program.pid(), signal_number), 0);
    const int status = program.WaitStatus();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "status " << status;
    EXPECT_TRUE(program.TempFolders().empty());
  }
}

// A private X server; its display number comes from Xvfb itself.
class XServer {
 public:
  XServer() {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> args{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                                  "-screen",       "0",          "1024x768x24"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char number[16] = {};
    std::size_t got = 0;
    // Xvfb writes the number once it accepts clients; end of file when it failed.
    for (ssize_t n;
         got < sizeof number - 1 && (n = read(fds[0], number + got, sizeof number - 1 - got)) > 0;) {
      got += static_cast<std::size_t>(n);
      if (std::memchr(number, '\n', got) != nullptr) break;
    }
    close(fds[0]);
    if (pid_ > 0 && got > 0 && std::isdigit(static_cast<unsigned char>(number[0])) != 0) {
      display_ = ":" + std::to_string(std::atoi(number));
    }
  }
  ~XServer() { Kill(); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  [[nodiscard]] const std::string& display() const { return display_; }  // empty: no server

 private:
  pid_t pid_ = -1;
  std::string display_;
};

std::string CommandOutput(const std::string& command) {
  std::string text;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

// What the X server holds of the program's main window (xprop's listing),
// once the window has its class and icon, or what it has after 20 s.
std::string MainWindowProperties(const std::string& display) {
  std::string properties;
  for (int i = 0; i < 400; ++i) {
    const std::string tree = CommandOutput("xwininfo -display " + display + " -root -tree");
    const auto at = tree.find("(\"quillform\" \"Quillform\")");
    if (at != std::string::npos) {
      const auto start = tree.rfind("0x", at);
      const std::string id = tree.substr(start, tree.find(' ', start) - start);
      properties = CommandOutput("xprop -display " + display + " -id " + id);
      if (properties.find("_NET_WM_ICON(CARDINAL)") != std::string::npos) return properties;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return properties;
}

// Under the sanitizers: libxkbcommon-x11's strndup read (see
// tests/ui/real_window.sh), and the leak check, which a process ended by
// Qt's X plugin through exit() cannot pass.
const char kXAsanOptions[] = "ASAN_OPTIONS=intercept_strndup=0:detect_leaks=0";

TEST(Program, OnXTheWindowHasItsIcon) {
  if (!std::filesystem::exists("/usr/bin/xprop") || !std::filesystem::exists("/usr/bin/xwininfo")) {
    GTEST_SKIP() << "xprop or xwininfo is not installed";
  }
  XServer server;
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb server";
  Program program({"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server.display(), kXAsanOptions});
  ASSERT_TRUE(program.WaitUntilCatching(SIGINT)) << program.Output("err");
  const std::string properties = MainWindowProperties(server.display());
  EXPECT_NE(properties.find("_NET_WM_ICON(CARDINAL) = \tIcon (64 x 64):"), std::string::npos) << properties;
  ExpectControlCEndsCleanly(program);
}

// The usual end of an X session: the server goes, Qt's X plugin ends the
// process with exit(), and the private folder goes too.
TEST(Program, TheXServerGoingAwayRemovesThePrivateFolder) {
  XServer server;
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb server";
  Program program({"QT_QPA_PLATFORM=xcb", "DISPLAY=" + server.display(), kXAsanOptions});
  ASSERT_TRUE(program.WaitUntilCatching(SIGINT)) << program.Output("err");
  ASSERT_EQ(program.TempFolders().size(), 1U);
  server.Kill();
  EXPECT_EQ(program.Wait(), 1) << program.Output("err");
  EXPECT_TRUE(program.TempFolders().empty());
}

// An X display number nobody serves here.
std::string UnservedDisplay() {
  for (int n = 7319; n < 7400; ++n) {
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) return ":" + std::to_string(n);
  }
  return ":7319";
}

// Where Qt's platform plugins are installed (libqNAME.so).
std::filesystem::path PlatformPlugins() {
  return std::filesystem::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()) / "platforms";
}

// A platform without a plugin: the line lists the installed ones, as the
// plugin folder has them.
TEST(Program, AnUnknownPlatformIsToldWithTheInstalledOnes) {
  Program program({"QT_QPA_PLATFORM=nosuchplatform"});
  ASSERT_GT(program.pid(), 0);
  EXPECT_EQ(program.Wait(), kExitServiceMissing);
  const std::string err = program.Output("err");
  const std::string head =
      "Quillform cannot start: a display is missing: platform \"nosuchplatform\": Qt has no plugin for it "
      "(installed: ";
  ASSERT_EQ(err.rfind(head, 0), 0U) << err;
  ASSERT_EQ(err.substr(err.size() - 2), ")\n") << err;
  std::vector<std::string> listed;
  std::stringstream list(err.substr(head.size(), err.size() - head.size() - 2));
  for (std::string key; std::getline(list, key, ',');)
    listed.push_back(key.substr(key.front() == ' ' ? 1 : 0));
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end())) << err;
  // The plugins whose file name is their one key.
  for (const char* key : {"offscreen", "minimal", "xcb", "linuxfb", "vnc", "eglfs"}) {
    const bool installed = std::filesystem::exists(PlatformPlugins() / ("libq" + std::string(key) + ".so"));
    EXPECT_EQ(std::count(listed.begin(), listed.end(), key), installed ? 1 : 0) << key << " in " << err;
  }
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
       "a display is missing: no Wayland compositor answers at @HOME@/wayland-none (No such file or "
       "directory)"},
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
      {"a frame buffer that is not there",
       {"QT_QPA_PLATFORM=linuxfb:fb=/nonexistent-fb"},
       "a display is missing: platform \"linuxfb:fb=/nonexistent-fb\": the frame buffer /nonexistent-fb "
       "cannot be "
       "opened (No such file or directory)"},
      {"a frame buffer that is not one",
       {"QT_QPA_PLATFORM=linuxfb:fb=/dev/null"},
       "a display is missing: platform \"linuxfb:fb=/dev/null\": /dev/null is not a frame buffer"},
      {"temporary folder cannot be made",
       {"QT_QPA_PLATFORM=offscreen", "TMPDIR=/nonexistent-quillform-base"},
       "the private temporary folder is missing: it cannot be made in /nonexistent-quillform-base (named by "
       "TMPDIR): that folder does not exist"},
  };
  const bool has_linuxfb = std::filesystem::exists(PlatformPlugins() / "libqlinuxfb.so");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!has_linuxfb && c.env[0].rfind("QT_QPA_PLATFORM=linuxfb", 0) == 0)
      continue;  // no plugin: not this line
    Program program(c.env);
    ASSERT_GT(program.pid(), 0);
    EXPECT_EQ(program.Wait(), kExitServiceMissing);
    std::string line = "Quillform cannot start: " + c.line + "\n";
    if (const auto at = line.find("@HOME@"); at != std::string::npos)
      line.replace(at, 6, program.home().string());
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
    std::vector<std::string> args{program, "--backend=headless-backend.so",
                                  "--socket=" + std::string(kSocket), "--idle-time=0", "--no-config"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    char* envp[] = {runtime_env.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (runtime / "weston.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; pid_ > 0 && i < 200 && !std::filesystem::exists(runtime / kSocket); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ready_ = pid_ > 0 && std::filesystem::exists(runtime / kSocket);
  }
  ~Compositor() { Stop(SIGTERM); }
  void Stop(int signal_number) {
    if (pid_ <= 0) return;
    kill(pid_, signal_number);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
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

// The compositor going away: Qt's Wayland plugin ends the process with
// _exit(), which runs nothing of ours, so the folder stays; the next start
// (here on the offscreen platform, same TMPDIR) removes it.
TEST(Program, AfterTheCompositorWentTheNextStartRemovesTheFolder) {
  if (!std::filesystem::exists("/usr/bin/weston")) GTEST_SKIP() << "weston is not installed";
  std::string pattern = (std::filesystem::temp_directory_path() / "quillform-runtime-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path runtime(pattern);
  {
    Compositor compositor(runtime);
    ASSERT_TRUE(compositor.ready()) << ReadFile(runtime / "weston.log");
    Program program({"QT_QPA_PLATFORM=wayland", std::string("WAYLAND_DISPLAY=") + Compositor::kSocket,
                     "XDG_RUNTIME_DIR=" + runtime.string(), "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_TRUE(program.WaitUntilCatching(SIGINT)) << program.Output("err");
    const auto folders = program.TempFolders();
    ASSERT_EQ(folders.size(), 1U);
    compositor.Stop(SIGKILL);
    EXPECT_EQ(program.Wait(), 1) << program.Output("err");
    Program next({"QT_QPA_PLATFORM=offscreen", "TMPDIR=" + program.home().string()});
    ASSERT_TRUE(next.WaitUntilCatching(SIGINT)) << next.Output("err");
    EXPECT_FALSE(std::filesystem::exists(folders[0]));
    ASSERT_EQ(kill(next.pid(), SIGINT), 0);
    EXPECT_EQ(next.Wait(), 0);
  }
  std::filesystem::remove_all(runtime);
}

}  // namespace
}  // namespace quillform
