// SPDX-License-Identifier: GPL-3.0-or-later
// The seven things Quillform acquires before its window can work, in a fixed
// order, each of which can really fail; released in reverse order.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QApplication;
class QStyle;
struct xcb_connection_t;

namespace quillform {

// Exit statuses of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitServiceMissing = 1;
inline constexpr int kExitApplicationNotBuilt = 2;
inline constexpr int kExitUsage = 2;  // as quillform-trace has it

// What the window program's command line asks for. The options are --help,
// --version and "--" (the end of the options); any other argument that
// starts with "-" is refused. The first argument that is not an option is
// the picture to open; further ones are ignored, as a desktop may pass more.
struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kBadUsage };
  Action action = Action::kRun;
  std::string picture;  // empty: none named
  std::string problem;  // for kBadUsage: what is wrong, without the program's name
};
[[nodiscard]] CommandLine ParseCommandLine(int argc, const char* const* argv);
[[nodiscard]] std::string HelpText();
[[nodiscard]] std::string VersionText();

// The program's exit status for RunApplication's result: 1 (the user quit)
// is kExitOk, 0 (the window could not be built) kExitApplicationNotBuilt.
[[nodiscard]] constexpr int ProgramStatus(int run_application_result) {
  return run_application_result == 1 ? kExitOk : kExitApplicationNotBuilt;
}

struct Service {
  std::string_view name;                          // what is acquired, for the failure line
  std::function<bool(std::string& why)> acquire;  // false: missing, why says what
  std::function<void()> release;
};

// Acquires the services in order; on the first failure releases the ones
// already held in reverse order, prints one line to err and returns
// kExitServiceMissing without attempting the rest. Otherwise calls run once,
// releases everything in reverse order and returns run's status.
[[nodiscard]] int StartAndRun(std::span<const Service> services, const std::function<int()>& run,
                              std::FILE* err);

// The platforms Qt will try for this environment, in its order, as
// "name[:options]" entries: QT_QPA_PLATFORM when set (a ";" list is tried in
// order), else Wayland first when WAYLAND_DISPLAY is set or the session is a
// Wayland one, then X when DISPLAY is set, and X as the last resort.
[[nodiscard]] std::vector<std::string> QtPlatformCandidates(
    const std::function<const char*(const char*)>& getenv);

// Whether a Wayland compositor answers on the socket that Qt's Wayland
// plugin would use (WAYLAND_SOCKET, else WAYLAND_DISPLAY or "wayland-0" in
// XDG_RUNTIME_DIR; an absolute WAYLAND_DISPLAY is the socket itself). On
// false, why says what is wrong.
[[nodiscard]] bool WaylandCompositorAnswers(const std::function<const char*(const char*)>& getenv,
                                            std::string& why);

// The real seven, holding what they acquire until released.
class SystemServices {
 public:
  SystemServices();
  ~SystemServices();
  SystemServices(const SystemServices&) = delete;
  SystemServices& operator=(const SystemServices&) = delete;

  [[nodiscard]] std::span<const Service> Table() const { return table_; }

 private:
  bool AcquireFileSystem(std::string& why);
  bool AcquireQtGui(std::string& why);
  bool AcquireDisplay(std::string& why);
  void ReleaseDisplay();
  bool AcquireCairo(std::string& why);
  bool AcquireQtWidgets(std::string& why);
  bool AcquireApplication(std::string& why);
  bool AcquirePotrace(std::string& why);

  std::vector<Service> table_;
  xcb_connection_t* display_ = nullptr;
  std::unique_ptr<QStyle> style_;
  // QApplication keeps references to these for its whole life. It is told
  // which platform the display check approved, so both agree.
  std::string platform_;
  int app_argc_ = 1;
  char app_name_[10] = "quillform";
  char platform_option_[10] = "-platform";
  char* app_argv_[4] = {app_name_, nullptr, nullptr, nullptr};
  std::unique_ptr<QApplication> application_;
};

}  // namespace quillform
