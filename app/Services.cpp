// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Services.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <potracelib.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QVersionNumber>
#include <QtGlobal>

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "app/AboutWindow.h"
#include "picture/TempDir.h"
#include "util/Fd.h"

namespace quillform {

// Covers the program's start: reading the command line, acquiring what the window depends on, and
// giving it all back. SystemServices fills a table of acquire and release functions, and
// StartAndRun walks it forwards, calls the run function, then walks it backwards. The acquire
// functions share state through the object's members: the display check stores the platform it
// accepted, and the application step later passes that to Qt, so the display must come first in
// the table. A failing step describes the cause in its why argument, which ends up in the printed
// line.
CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  // Once set, later arguments skip the option tests: "-- -a.png" yields the picture "-a.png", and
  // a second "--" is itself taken as a picture name.
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (!options_end && arg == "--") {
      options_end = true;
    } else if (!options_end && arg == "--help") {
      line.action = CommandLine::Action::kHelp;
      return line;
    } else if (!options_end && arg == "--version") {
      line.action = CommandLine::Action::kVersion;
      return line;
    } else if (!options_end && arg.front() == '-') {
      // Arguments are judged left to right and the first decisive one wins: "--help -x" shows the
      // help, "-x --help" is bad usage. A lone "-" is refused here as well.
      line.action = CommandLine::Action::kBadUsage;
      line.problem = "unknown option '" + std::string(arg) + "' (try 'quillform --help')";
      return line;
    } else if (line.picture.empty()) {
      line.picture = arg;
    }
  }
  return line;
}

// The exit statuses in this text repeat the kExit constants by hand, so change both together.
std::string HelpText() {
  return "Usage: quillform [--help] [--version] [PICTURE]\n"
         "Trace raster pictures into vector outlines in a window.\n"
         "PICTURE, when named, is opened as soon as the window shows.\n"
         "\n"
         "      --help     show this help and exit\n"
         "      --version  show the version and exit\n"
         "      --         end of the options: a PICTURE after it may start with \"-\"\n"
         "\n"
         "To trace many pictures from a script, use quillform-trace.\n"
         "Exit status: 0 when the window was closed, 1 when Quillform could not start,\n"
         "2 for bad usage or when the window could not be built.\n";
}

std::string VersionText() {
  return std::string("quillform (Quillform) ") + kAppVersion + "\n";
}

// held counts the services acquired so far and doubles as the index of the next one. If the
// service at index 3 fails, held stays 3 and the loop below releases 2, 1 and 0. The failed one is
// not released, so an acquire function must undo its own partial work before it returns false.
// With no services at all, run is called straight away.
int StartAndRun(std::span<const Service> services, const std::function<int()>& run, std::FILE* err) {
  std::size_t held = 0;
  int status = kExitOk;
  for (; held < services.size(); ++held) {
    std::string why;
    if (!services[held].acquire(why)) {
      // A string_view need not end in a null character, so the name is printed with an explicit
      // length.
      std::fprintf(err, "Quillform cannot start: %.*s is missing%s%s\n",
                   static_cast<int>(services[held].name.size()), services[held].name.data(),
                   why.empty() ? "" : ": ", why.c_str());
      std::fflush(err);
      status = kExitServiceMissing;
      break;
    }
  }
  if (held == services.size()) status = run();
  while (held > 0) {
    --held;
    if (services[held].release) services[held].release();
  }
  return status;
}

namespace {

// Writes nothing: the probe surfaces below only need to exist.
cairo_status_t DiscardBytes(void*, const unsigned char*, unsigned int) {
  return CAIRO_STATUS_SUCCESS;
}

// Takes ownership of the surface. Cairo's create functions report failure through the status of
// the surface they return, not through null, and that error surface may be destroyed like any
// other.
bool SurfaceWorks(cairo_surface_t* surface) {
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

std::string Lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, which a plain char can hold,
  // hence the cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The keys of the platform plugins Qt can load, looked up where Qt looks.
QStringList InstalledPlatforms() {
  QStringList folders;
  const QString own = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
  // This variable names a folder that holds the plugins directly, while Qt's library paths need
  // "/platforms" appended.
  if (!own.isEmpty()) folders << own;
  for (const QString& path : QCoreApplication::libraryPaths()) folders << path + QStringLiteral("/platforms");
  QStringList keys;
  for (const QString& folder : folders) {
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
      // The metadata is read from the file without loading the plugin, so none of its code runs
      // here. Files that are not platform plugins fail the IID test below.
      const QJsonObject meta = QPluginLoader(file.absoluteFilePath()).metaData();
      if (!meta.value(QStringLiteral("IID"))
               .toString()
               .contains(QStringLiteral("QPlatformIntegrationFactory"))) {
        continue;
      }
      for (const QJsonValue key :
           meta.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray()) {
        keys << key.toString().toLower();
      }
    }
  }
  return keys;
}

const char* Env(const char* name) {
  return std::getenv(name);
}

// Qt's frame buffer plugin starts with no screen, after lines of its own,
// when its device cannot be opened; so the device is tried here first.
// "linuxfb:fb=/dev/fbN:..." names it, /dev/fb0 otherwise. With
// QT_QPA_FB_DRM the plugin uses a DRM device instead, which is left to it.
bool FrameBufferOpens(const std::string& candidate, std::string& why) {
  if (const char* drm = Env("QT_QPA_FB_DRM");
      drm != nullptr && *drm != '\0' && std::string_view(drm) != "0") {
    return true;
  }
  std::string device = "/dev/fb0";
  // Walks the options between colons. For "linuxfb:fb=/dev/fb1:size=800x600" the first pass cuts
  // out "fb=/dev/fb1" and sets the device, the second sees "size=800x600" and leaves it alone, and
  // then end is npos, which stops the loop. Of several fb= options the last counts.
  for (std::size_t at = candidate.find(':'); at != std::string::npos;) {
    const std::size_t end = candidate.find(':', at + 1);
    const std::string option = candidate.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    if (option.rfind("fb=", 0) == 0) device = option.substr(3);
    at = end;
  }
  UniqueFd fd(::open(device.c_str(), O_RDWR | O_CLOEXEC));
  // A device that refuses writing still gets a second chance read-only; the errno reported below
  // is then the one from this attempt.
  if (!fd.valid()) fd.reset(::open(device.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    why = "the frame buffer " + device + " cannot be opened (" + std::strerror(errno) + ")";
    return false;
  }
  fb_fix_screeninfo info{};
  // Opening proves little, as any readable file would pass; only a frame buffer driver is expected
  // to answer this request.
  if (::ioctl(fd.get(), FBIOGET_FSCREENINFO, &info) != 0) {
    why = device + " is not a frame buffer";
    return false;
  }
  return true;
}

}  // namespace

// The environment comes in as a function, so a caller can supply values other than the process's
// own.
std::vector<std::string> QtPlatformCandidates(const std::function<const char*(const char*)>& getenv) {
  std::vector<std::string> candidates;
  const char* chosen = getenv("QT_QPA_PLATFORM");
  if (chosen != nullptr && *chosen != '\0') {
    std::string list(chosen);
    std::size_t start = 0;
    // For "wayland;;xcb" the passes give "wayland", an empty piece that is skipped, and "xcb". The
    // last piece ends at list.size(), so start becomes size + 1 and the loop stops. A value of ";"
    // leaves the list empty, which AcquireDisplay reports.
    while (start <= list.size()) {
      const std::size_t end = std::min(list.find(';', start), list.size());
      if (end > start) candidates.push_back(list.substr(start, end - start));
      start = end + 1;
    }
    return candidates;
  }
  // Qt's own order when nothing is named.
  const char* session = getenv("XDG_SESSION_TYPE");
  if (getenv("WAYLAND_DISPLAY") != nullptr ||
      (session != nullptr && std::string_view(session) == "wayland")) {
    candidates.emplace_back("wayland");
  }
  candidates.emplace_back("xcb");
  return candidates;
}

bool WaylandCompositorAnswers(const std::function<const char*(const char*)>& getenv, std::string& why) {
  // WAYLAND_SOCKET holds the number of an inherited descriptor. The whole text must be a number,
  // and F_GETFD only asks whether that descriptor is open, so nothing is sent or read on the
  // connection Qt will use.
  if (const char* socket = getenv("WAYLAND_SOCKET"); socket != nullptr && *socket != '\0') {
    char* end = nullptr;
    const long fd = std::strtol(socket, &end, 10);
    if (*end == '\0' && fd >= 0 && fd <= INT_MAX && ::fcntl(static_cast<int>(fd), F_GETFD) != -1) return true;
    why = std::string("WAYLAND_SOCKET \"") + socket + "\" is not an open connection";
    return false;
  }
  const char* display = getenv("WAYLAND_DISPLAY");
  std::string name = (display != nullptr && *display != '\0') ? display : "wayland-0";
  std::string path = name;
  if (name.front() != '/') {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
      why = "XDG_RUNTIME_DIR is not set, so the Wayland socket \"" + name + "\" cannot be found";
      return false;
    }
    path = std::string(runtime) + "/" + name;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equal length is refused too, because the terminating null needs a place: an array of 108 bytes
  // takes a path of at most 107.
  if (path.size() >= sizeof address.sun_path) {
    why = "the Wayland socket path " + path + " is too long";
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = std::string("no socket can be made: ") + std::strerror(errno);
    return false;
  }
  const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  // close() may change errno, so the result of connect() is kept before it.
  const int err = errno;
  ::close(fd);
  if (!answered) {
    why = "no Wayland compositor answers at " + path + " (" + std::strerror(err) + ")";
    return false;
  }
  return true;
}

// Row order is the order of acquisition, and its reverse the order of release: the application
// goes before the style, the style before the display. An empty release means there is nothing to
// give back. The functions capture this, so the object must stay in place while its table is in
// use; copying is deleted for that class. Names are string literals, which the string_view in
// Service can refer to for the whole run.
SystemServices::SystemServices() {
  table_ = {
      {"the private temporary folder", [this](std::string& why) { return AcquireFileSystem(why); },
       [] { ReleaseTempDir(); }},
      {"Qt Gui " QT_VERSION_STR " or newer", [this](std::string& why) { return AcquireQtGui(why); }, {}},
      {"a display", [this](std::string& why) { return AcquireDisplay(why); }, [this] { ReleaseDisplay(); }},
      {"cairo 1.16 or newer with PDF, SVG and PostScript output",
       [this](std::string& why) { return AcquireCairo(why); },
       {}},
      {"Qt Widgets", [this](std::string& why) { return AcquireQtWidgets(why); }, [this] { style_.reset(); }},
      {"the application object", [this](std::string& why) { return AcquireApplication(why); },
       [this] { application_.reset(); }},
      {"the potrace library", [this](std::string& why) { return AcquirePotrace(why); }, {}},
  };
}

// Repeats the releases in the same order for an object whose table was not run to its end. After
// StartAndRun the pointers are already null and these calls do nothing. The temporary folder is
// not handled here.
SystemServices::~SystemServices() {
  application_.reset();
  style_.reset();
  ReleaseDisplay();
}

// Resetting the pointer lets this be called repeatedly: from a failed check, from the table and
// from the destructor.
void SystemServices::ReleaseDisplay() {
  if (display_ != nullptr) xcb_disconnect(display_);
  display_ = nullptr;
}

bool SystemServices::AcquireFileSystem(std::string& why) {
  if (!EnsureTempDir(&why)) return false;
  // A lost display ends the process through exit(), past the release.
  RemoveTempDirOnAnyExit();
  return true;
}

bool SystemServices::AcquireQtGui(std::string& why) {
  // Compares the library loaded at run time with the headers compiled against. QVersionNumber
  // compares part by part as numbers, so 6.10 counts as newer than 6.9, which a text comparison
  // would get wrong.
  const QVersionNumber running = QVersionNumber::fromString(QString::fromLatin1(qVersion()));
  const QVersionNumber built = QVersionNumber::fromString(QStringLiteral(QT_VERSION_STR));
  if (running < built) {
    why = std::string("found version ") + qVersion();
    return false;
  }
  // The picture decoders the file requester offers must be there.
  const QList<QByteArray> formats = QImageReader::supportedImageFormats();
  for (const char* format : {"png", "jpg", "gif", "bmp", "ppm"}) {
    if (!formats.contains(format)) {
      why = std::string("no decoder for ") + format + " pictures";
      return false;
    }
  }
  return true;
}

bool SystemServices::AcquireDisplay(std::string& why) {
  // Qt aborts the process when no platform of its list can start, and some
  // (eglfs) abort inside the plugin, so each one Qt would try is checked
  // here first, in Qt's order; the first that works is the one Qt is given.
  const std::vector<std::string> candidates = QtPlatformCandidates(Env);
  // Each candidate is looked up among the installed plugins before its own check, as a reachable
  // display is no use without the plugin.
  const QStringList installed = InstalledPlatforms();
  why.clear();
  for (const std::string& candidate : candidates) {
    // Options are cut off and case is dropped for the comparison, as InstalledPlatforms lowers its
    // keys too: "XCB:opt" is checked as "xcb".
    const std::string name = Lower(candidate.substr(0, candidate.find(':')));
    std::string reason;
    bool works = false;
    bool checked = true;
    if (!installed.contains(QString::fromStdString(name))) {
      QStringList keys = installed;
      keys.sort();
      keys.removeDuplicates();
      const std::string list =
          "installed: " +
          (keys.isEmpty() ? std::string("none") : keys.join(QStringLiteral(", ")).toStdString());
      reason = name.rfind("wayland", 0) == 0
                   ? "Qt has no plugin for it (it comes with the qt6-wayland package; " + list + ")"
                   : "Qt has no plugin for it (" + list + ")";
    } else if (name == "xcb") {
      const char* display = std::getenv("DISPLAY");
      if (display == nullptr || *display == '\0') {
        reason = "DISPLAY is not set";
      } else {
        // xcb_connect returns a connection object even on failure, so the error is asked for
        // separately and a failed one must still be disconnected. A good one stays open until the
        // service is released.
        display_ = xcb_connect(display, nullptr);
        works = xcb_connection_has_error(display_) == 0;
        if (!works) {
          ReleaseDisplay();
          reason = std::string("cannot connect to the X display \"") + display + "\"";
        }
      }
    } else if (name.rfind("wayland", 0) == 0) {
      works = WaylandCompositorAnswers(Env, reason);
    } else if (name == "linuxfb") {
      works = FrameBufferOpens(candidate, reason);
    } else if (name == "offscreen" || name == "minimal" || name == "vnc") {
      works = true;  // these draw without a display server
    } else {
      reason = "it cannot be checked before Qt starts (use xcb, wayland or offscreen)";
      checked = false;
    }
    if (works) {
      // The whole entry is kept, options included, because it becomes the value of Qt's -platform
      // argument. Reasons gathered from earlier candidates may remain in why; StartAndRun reads it
      // only after a failure.
      platform_ = candidate;
      return true;
    }
    // A lone X or Wayland entry's reason speaks for itself.
    const bool self_describing = candidates.size() == 1 && checked &&
                                 (name == "xcb" || name.rfind("wayland", 0) == 0) &&
                                 installed.contains(QString::fromStdString(name));
    // Reasons add up over the candidates. With Wayland and X both failing, the line reads:
    // platform "wayland": first reason; platform "xcb": second reason.
    if (!why.empty()) why += "; ";
    if (!self_describing) why.append("platform \"").append(candidate).append("\": ");
    why += reason;
    if (!checked) break;  // Qt would try it next and might abort inside it
  }
  if (candidates.empty()) why = "QT_QPA_PLATFORM names no platform";
  return false;
}

bool SystemServices::AcquireCairo(std::string& why) {
  // The encoding is major * 10000 + minor * 100 + micro, so 1.16.0 is 11600 and a library at
  // 1.15.12, 11512, is refused.
  if (cairo_version() < CAIRO_VERSION_ENCODE(1, 16, 0)) {
    why = std::string("found version ") + cairo_version_string();
    return false;
  }
  if (!SurfaceWorks(cairo_pdf_surface_create_for_stream(DiscardBytes, nullptr, 1, 1)) ||
      !SurfaceWorks(cairo_svg_surface_create_for_stream(DiscardBytes, nullptr, 1, 1)) ||
      !SurfaceWorks(cairo_ps_surface_create_for_stream(DiscardBytes, nullptr, 1, 1))) {
    why = "a vector surface cannot be made";
    return false;
  }
  return true;
}

bool SystemServices::AcquireQtWidgets(std::string& why) {
  const QStringList styles = QStyleFactory::keys();
  // Creation can fail even for a listed key, so the pointer is tested below, which also covers an
  // empty list.
  if (!styles.isEmpty()) style_.reset(QStyleFactory::create(styles.first()));
  if (style_ == nullptr) {
    why = "no widget style can be made";
    return false;
  }
  return true;
}

bool SystemServices::AcquireApplication(std::string& why) {
  // Command-line arguments are not looked at: Qt sees the program name and
  // the platform that the display check approved.
  if (!platform_.empty()) {
    // QApplication takes the count by reference and may strip the arguments it recognises, so
    // count and array are members, not locals. platform_ must not change while the application
    // lives, since the array points into its buffer. The fourth element stays null and ends the
    // list.
    app_argv_[1] = platform_option_;
    app_argv_[2] = platform_.data();
    app_argc_ = 3;
  }
  application_ = std::make_unique<QApplication>(app_argc_, app_argv_);
  if (QGuiApplication::primaryScreen() == nullptr) {
    // StartAndRun does not release a failed service, so the application is destroyed here, while
    // the display is still held.
    application_.reset();
    why = "no screen";
    return false;
  }
  QCoreApplication::setApplicationName(QStringLiteral("Quillform"));
  QCoreApplication::setOrganizationName(QStringLiteral("Quillform"));
  // The installed desktop entry's name: Wayland's app id, and what lets the
  // desktop match the window to its entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.quillform.Quillform"));
  // The theme's icon when installed; else the built-in one, a PNG (Qt's SVG
  // icon engine is a plugin that may be missing).
  QIcon builtin;
  for (const int size : {64, 128, 256}) {
    builtin.addFile(QStringLiteral(":/icons/quillform-%1.png").arg(size), QSize(size, size));
  }
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("io.github.quillform.Quillform"), builtin));
  return true;
}

bool SystemServices::AcquirePotrace(std::string& why) {
  const char* version = potrace_version();
  int major = 0;
  int minor = 0;
  // Both numbers must be read: "potracelib 1.16" gives 1 and 16 and passes. Minor versions compare
  // as numbers, so 1.9 is older than 1.16 and is refused, while any major version from 2 up
  // passes.
  if (version == nullptr || std::sscanf(version, "potracelib %d.%d", &major, &minor) != 2 || major < 1 ||
      (major == 1 && minor < 16)) {
    why = std::string("found ") + (version != nullptr ? version : "no version");
    return false;
  }
  potrace_param_t* params = potrace_param_default();
  if (params == nullptr) {
    why = "no default parameters";
    return false;
  }
  potrace_param_free(params);
  return true;
}

}  // namespace quillform
