#include "app/Services.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <potracelib.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QVersionNumber>
#include <QtGlobal>

#include <cstdlib>
#include <cstring>

#include "picture/TempDir.h"

namespace quillform {

int StartAndRun(std::span<const Service> services, const std::function<int()>& run, std::FILE* err) {
  std::size_t held = 0;
  int status = kExitOk;
  for (; held < services.size(); ++held) {
    std::string why;
    if (!services[held].acquire(why)) {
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
cairo_status_t DiscardBytes(void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }

bool SurfaceWorks(cairo_surface_t* surface) {
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

// Qt picks the platform from QT_QPA_PLATFORM, else xcb on this system.
QByteArray PlatformName() {
  QByteArray name = qgetenv("QT_QPA_PLATFORM");
  const int options = name.indexOf(':');  // "offscreen:..." carries plugin options
  if (options >= 0) name.truncate(options);
  return name.isEmpty() ? QByteArrayLiteral("xcb") : name;
}

}  // namespace

SystemServices::SystemServices() {
  table_ = {
      {"the private temporary folder", [this](std::string& why) { return AcquireFileSystem(why); }, {}},
      {"Qt Gui " QT_VERSION_STR " or newer", [this](std::string& why) { return AcquireQtGui(why); }, {}},
      {"a display", [this](std::string& why) { return AcquireDisplay(why); }, [this] { ReleaseDisplay(); }},
      {"cairo 1.16 or newer with PDF, SVG and PostScript output",
       [this](std::string& why) { return AcquireCairo(why); }, {}},
      {"Qt Widgets", [this](std::string& why) { return AcquireQtWidgets(why); }, [this] { style_.reset(); }},
      {"the application object", [this](std::string& why) { return AcquireApplication(why); },
       [this] { application_.reset(); }},
      {"the potrace library", [this](std::string& why) { return AcquirePotrace(why); }, {}},
  };
}

SystemServices::~SystemServices() {
  application_.reset();
  style_.reset();
  ReleaseDisplay();
}

void SystemServices::ReleaseDisplay() {
  if (display_ != nullptr) xcb_disconnect(display_);
  display_ = nullptr;
}

bool SystemServices::AcquireFileSystem(std::string& why) {
  return EnsureTempDir(&why);
}

bool SystemServices::AcquireQtGui(std::string& why) {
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
  const QByteArray platform = PlatformName();
  if (platform == "offscreen" || platform == "minimal" || platform == "vnc" ||
      platform == "linuxfb" || platform.startsWith("eglfs")) {
    return true;  // these draw without a display server
  }
  if (platform != "xcb") {
    why = "platform \"" + platform.toStdString() + "\" is not supported";
    return false;
  }
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    why = "DISPLAY is not set";
    return false;
  }
  display_ = xcb_connect(name, nullptr);
  if (xcb_connection_has_error(display_) != 0) {
    xcb_disconnect(display_);
    display_ = nullptr;
    why = std::string("cannot connect to the X display \"") + name + "\"";
    return false;
  }
  return true;
}

bool SystemServices::AcquireCairo(std::string& why) {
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
  if (!styles.isEmpty()) style_.reset(QStyleFactory::create(styles.first()));
  if (style_ == nullptr) {
    why = "no widget style can be made";
    return false;
  }
  return true;
}

bool SystemServices::AcquireApplication(std::string& why) {
  // Command-line arguments are not looked at: Qt sees the program name only.
  application_ = std::make_unique<QApplication>(app_argc_, app_argv_);
  if (QGuiApplication::primaryScreen() == nullptr) {
    application_.reset();
    why = "no screen";
    return false;
  }
  QCoreApplication::setApplicationName(QStringLiteral("Quillform"));
  QCoreApplication::setOrganizationName(QStringLiteral("Quillform"));
  return true;
}

bool SystemServices::AcquirePotrace(std::string& why) {
  const char* version = potrace_version();
  int major = 0;
  int minor = 0;
  if (version == nullptr || std::sscanf(version, "potracelib %d.%d", &major, &minor) != 2 ||
      major < 1 || (major == 1 && minor < 16)) {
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
