// SPDX-License-Identifier: GPL-3.0-or-later
// The settings a trace from the window is made with: how the picture becomes
// the bitmap, and potrace's own parameters. One plain record, remembered
// between runs in the program's settings file.
#pragma once

#include <potracelib.h>

#include "picture/Colours.h"
#include "picture/PictureToBitmap.h"

class QSettings;

namespace quillform {

// Whether the picture is traced into one black layer or into colours.
enum class ColourMode {
  kBlackAndWhite,  // the bitmap below, traced black on white
  kColours,        // the picture reduced to `colourCount` colours
  kAutomatic,      // as many colours as still bring the trace closer to the picture
};

struct TraceSettings {
  ColourMode colourMode = ColourMode::kBlackAndWhite;
  int colourCount = kDefaultColours;  // kMinColours to kMaxColours, used in kColours
  // The bitmap (black and white only).
  double threshold = kDefaultThreshold;
  bool automatic = false;
  bool invert = false;
  bool cleanup = false;  // the scan clean-up below applies only while this is on
  int highpassRadius = kScanHighpassRadius;
  int upscale = kScanUpscale;
  // potrace's defaults.
  int turdsize = 2;
  int turnpolicy = POTRACE_TURNPOLICY_MINORITY;
  double alphamax = 1.0;
  bool opticurve = true;
  double opttolerance = 0.2;

  bool operator==(const TraceSettings&) const = default;
};

// Ranges the panel offers and a remembered value is held to.
inline constexpr int kMaxTurdsize = 10000;
inline constexpr double kMaxAlphamax = 1.3334;
inline constexpr double kMaxOpttolerance = 5.0;
inline constexpr int kMaxHighpassRadius = 100;

// The colours to reduce the picture to (kMinColours to kMaxColours, or
// kAutomaticColours); meaningful only when InColour.
[[nodiscard]] inline bool InColour(const TraceSettings& settings) noexcept {
  return settings.colourMode != ColourMode::kBlackAndWhite;
}
[[nodiscard]] int ColoursOf(const TraceSettings& settings) noexcept;

// What the picture's rows are thresholded with (RowsToBitmap).
[[nodiscard]] BitmapSettings BitmapSettingsOf(const TraceSettings& settings) noexcept;

// The same bitmap comes of both: same BitmapSettingsOf and inversion.
[[nodiscard]] bool SameBitmap(const TraceSettings& a, const TraceSettings& b) noexcept;

// Sets potrace's parameters from settings; the progress callback stays.
void ApplyTraceParams(const TraceSettings& settings, potrace_param_t& params) noexcept;

// Switching the clean-up on brings the combination for scanned pages
// (ScanSettings: its radius, upscale and fixed threshold); off leaves the
// threshold as it is.
void SetCleanup(TraceSettings& settings, bool on) noexcept;

// The settings remembered in the settings file; what is missing or out of
// range there is the default.
[[nodiscard]] TraceSettings LoadTraceSettings(const QSettings& store);
void SaveTraceSettings(const TraceSettings& settings, QSettings& store);

}  // namespace quillform
