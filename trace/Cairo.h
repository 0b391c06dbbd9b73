// SPDX-License-Identifier: GPL-3.0-or-later
// One owner per cairo handle, and a guard that pairs cairo_save/cairo_restore.
#pragma once

#include <cairo.h>

#include <memory>

namespace quillform {

struct CairoContextDeleter {
  void operator()(cairo_t* context) const noexcept { cairo_destroy(context); }
};
using CairoContextPtr = std::unique_ptr<cairo_t, CairoContextDeleter>;

struct CairoSurfaceDeleter {
  void operator()(cairo_surface_t* surface) const noexcept { cairo_surface_destroy(surface); }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;

// Saves the graphics state now and restores it when the scope ends, on every path.
class CairoSaveGuard {
 public:
  explicit CairoSaveGuard(cairo_t* context) noexcept : context_(context) { cairo_save(context_); }
  ~CairoSaveGuard() { cairo_restore(context_); }
  CairoSaveGuard(const CairoSaveGuard&) = delete;
  CairoSaveGuard& operator=(const CairoSaveGuard&) = delete;

 private:
  cairo_t* context_;
};

}  // namespace quillform
