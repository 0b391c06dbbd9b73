// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/DecoderMessages.h"

#include <dlfcn.h>

#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace quillform {
namespace {

thread_local DecoderMessages* t_catching = nullptr;
QtMessageHandler g_previous = nullptr;

void CatchQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (t_catching != nullptr && type != QtFatalMsg) {
    t_catching->Add(text.toStdString());
    return;
  }
  if (g_previous != nullptr) {
    g_previous(type, context, text);
  } else {
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, text).toLocal8Bit().constData());
  }
}

void InstallOnce() {
  static std::once_flag once;
  std::call_once(once, [] { g_previous = qInstallMessageHandler(CatchQtMessage); });
}

}  // namespace

DecoderMessages::DecoderMessages() : outer_(t_catching) {
  InstallOnce();
  t_catching = this;
}

DecoderMessages::~DecoderMessages() {
  t_catching = outer_;
}

void DecoderMessages::Add(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  if (line.empty() || std::find(lines_.begin(), lines_.end(), line) != lines_.end()) return;
  if (lines_.size() < kKeptLines) {
    lines_.push_back(std::move(line));
  } else {
    ++more_;
  }
}

std::string DecoderMessages::Summary() const {
  std::string text;
  for (const std::string& line : lines_) {
    if (!text.empty()) text += "; ";
    text += line;
  }
  if (more_ > 0) text += " (and " + std::to_string(more_) + " more)";
  return text;
}

}  // namespace quillform

// ---- libpng's errors ----
//
// Qt hands libpng its own warning routine but no error routine, so libpng's
// default one prints "libpng error: ..." straight to standard error. The
// png_set_error_fn below stands in front of libpng's for the calls Qt makes:
// where no error routine is given, it gives one that puts the line into the
// thread's catching scope (or prints it as libpng would) and then leaves the
// decoder the way libpng's default does. The types are opaque here: only
// pointers pass through.
struct png_struct_def;

namespace quillform {
namespace {

using PngError = void (*)(png_struct_def*, const char*);
using PngSetErrorFn = void (*)(png_struct_def*, void*, PngError, PngError);
using PngLongjmp = void (*)(const png_struct_def*, int);

struct PngRoutes {
  PngSetErrorFn setErrorFn = nullptr;
  PngLongjmp longjmp = nullptr;
};

const PngRoutes& Routes() {
  static const PngRoutes routes = [] {
    PngRoutes r;
    r.setErrorFn = reinterpret_cast<PngSetErrorFn>(::dlsym(RTLD_NEXT, "png_set_error_fn"));
    r.longjmp = reinterpret_cast<PngLongjmp>(::dlsym(RTLD_DEFAULT, "png_longjmp"));
    return r;
  }();
  return routes;
}

void CatchPngError(png_struct_def* png, const char* message) {
  {
    std::string line = std::string("libpng error: ") + (message != nullptr ? message : "undefined");
    if (t_catching != nullptr) {
      t_catching->Add(std::move(line));
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }
  Routes().longjmp(png, 1);  // does not return; nothing of ours is left on this frame
}

}  // namespace
}  // namespace quillform

extern "C" void png_set_error_fn(png_struct_def* png, void* error_ptr, quillform::PngError error_fn,
                                 quillform::PngError warning_fn);
extern "C" void png_set_error_fn(png_struct_def* png, void* error_ptr, quillform::PngError error_fn,
                                 quillform::PngError warning_fn) {
  const quillform::PngRoutes& routes = quillform::Routes();
  if (routes.setErrorFn == nullptr) return;
  if (error_fn == nullptr && routes.longjmp != nullptr) error_fn = &quillform::CatchPngError;
  routes.setErrorFn(png, error_ptr, error_fn, warning_fn);
}
