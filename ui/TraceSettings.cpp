// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TraceSettings.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace quillform {

namespace {

// Keeps the trace settings in a QSettings store and turns them into what the tracing steps take.
// Loading checks each value by itself and puts the default in place of one that is missing or
// unusable, so one bad entry does not cost the others. Saving writes the same keys, so a key
// changed here loses the value remembered under its old name. Between the two, the record is
// reduced to bitmap settings, a colour count and potrace parameters, and fields that are switched
// off stay in the record without taking effect.
constexpr char kColourModeKey[] = "trace/colourMode";
constexpr char kColourCountKey[] = "trace/colourCount";

// Pairs a mode with the word stored for it, so the stored value does not depend on the enum's
// numbers.
struct ModeName {
  ColourMode mode;
  const char* name;
};
// Used in both directions, by LoadTraceSettings and SaveTraceSettings. A mode without a row here
// would not be written, and the store would keep the earlier one.
constexpr ModeName kModeNames[] = {
    {ColourMode::kBlackAndWhite, "blackAndWhite"},
    {ColourMode::kColours, "colours"},
    {ColourMode::kAutomatic, "automatic"},
};
constexpr char kThresholdKey[] = "trace/threshold";
constexpr char kAutomaticKey[] = "trace/automaticThreshold";
constexpr char kInvertKey[] = "trace/invert";
constexpr char kCleanupKey[] = "trace/cleanup";
constexpr char kHighpassKey[] = "trace/highpassRadius";
constexpr char kUpscaleKey[] = "trace/upscale";
constexpr char kTurdsizeKey[] = "trace/turdsize";
constexpr char kTurnpolicyKey[] = "trace/turnpolicy";
constexpr char kAlphamaxKey[] = "trace/alphamax";
constexpr char kOpticurveKey[] = "trace/opticurve";
constexpr char kOpttoleranceKey[] = "trace/opttolerance";

// A value out of range is replaced, not clamped: a threshold of 1.5 gives the fallback, not 1.0.
// Both ends of the range are allowed.
double NumberIn(const QSettings& store, const char* key, double low, double high, double fallback) {
  bool ok = false;
  // A missing key gives an invalid variant, which leaves ok false and so leads to the fallback as
  // well.
  const double value = store.value(QLatin1String(key)).toDouble(&ok);
  return ok && std::isfinite(value) && value >= low && value <= high ? value : fallback;
}

// The counterpart of NumberIn for whole numbers, with the same rule: outside low to high, or not a
// number, gives the fallback.
int WholeIn(const QSettings& store, const char* key, int low, int high, int fallback) {
  bool ok = false;
  const int value = store.value(QLatin1String(key)).toInt(&ok);
  return ok && value >= low && value <= high ? value : fallback;
}

// Compares text because a settings file may hand a boolean back as a string. Only the exact words
// count: "1" or "True" gives the fallback.
bool Switch(const QSettings& store, const char* key, bool fallback) {
  const QVariant value = store.value(QLatin1String(key));
  if (!value.isValid()) return fallback;
  const QString text = value.toString();
  if (text == QLatin1String("true")) return true;
  if (text == QLatin1String("false")) return false;
  return fallback;
}

}  // namespace

int ColoursOf(const TraceSettings& settings) noexcept {
  // kAutomaticColours is passed on as it is, outside the clamp. A fixed count is clamped here
  // because the record itself does not enforce its range.
  return settings.colourMode == ColourMode::kAutomatic
             ? kAutomaticColours
             : std::clamp(settings.colourCount, kMinColours, kMaxColours);
}

BitmapSettings BitmapSettingsOf(const TraceSettings& settings) noexcept {
  BitmapSettings bitmap;
  bitmap.threshold = settings.threshold;
  bitmap.automatic = settings.automatic;
  // With the clean-up off, radius and upscale keep the defaults of BitmapSettings, whatever the
  // record remembers for them.
  if (settings.cleanup) {
    bitmap.highpassRadius = settings.highpassRadius;
    bitmap.upscale = settings.upscale;
  }
  return bitmap;
}

// Compares the derived settings, not the records, so a radius changed while the clean-up is off
// makes no difference. Inversion is not part of BitmapSettings and is compared from the records.
bool SameBitmap(const TraceSettings& a, const TraceSettings& b) noexcept {
  const BitmapSettings x = BitmapSettingsOf(a);
  const BitmapSettings y = BitmapSettingsOf(b);
  // An automatic level does not depend on the fixed one.
  return x.automatic == y.automatic && (x.automatic || x.threshold == y.threshold) &&
         x.highpassRadius == y.highpassRadius && x.upscale == y.upscale && a.invert == b.invert;
}

// Writes these five fields only, so params must already be initialised by the caller.
void ApplyTraceParams(const TraceSettings& settings, potrace_param_t& params) noexcept {
  params.turdsize = settings.turdsize;
  params.turnpolicy = settings.turnpolicy;
  params.alphamax = settings.alphamax;
  params.opticurve = settings.opticurve ? 1 : 0;
  params.opttolerance = settings.opttolerance;
}

// Switching on overwrites the radius, upscale, threshold and automatic choice held before.
// Switching off does not bring them back; it only stops radius and upscale from taking effect.
void SetCleanup(TraceSettings& settings, bool on) noexcept {
  settings.cleanup = on;
  if (!on) return;
  const BitmapSettings scan = ScanSettings();
  settings.highpassRadius = scan.highpassRadius;
  settings.upscale = scan.upscale;
  settings.threshold = scan.threshold;
  settings.automatic = scan.automatic;
}

TraceSettings LoadTraceSettings(const QSettings& store) {
  // An untouched record supplies the fallbacks, so the defaults are written down only in the
  // struct.
  const TraceSettings plain;
  TraceSettings settings;
  const QString mode = store.value(QLatin1String(kColourModeKey)).toString();
  // An unknown or missing name matches no row and leaves the default mode in place.
  for (const ModeName& known : kModeNames) {
    if (mode == QLatin1String(known.name)) settings.colourMode = known.mode;
  }
  settings.colourCount = WholeIn(store, kColourCountKey, kMinColours, kMaxColours, plain.colourCount);
  settings.threshold = NumberIn(store, kThresholdKey, 0.0, 1.0, plain.threshold);
  settings.automatic = Switch(store, kAutomaticKey, plain.automatic);
  settings.invert = Switch(store, kInvertKey, plain.invert);
  settings.cleanup = Switch(store, kCleanupKey, plain.cleanup);
  settings.highpassRadius = WholeIn(store, kHighpassKey, 0, kMaxHighpassRadius, plain.highpassRadius);
  settings.upscale = WholeIn(store, kUpscaleKey, 1, kMaxUpscale, plain.upscale);
  settings.turdsize = WholeIn(store, kTurdsizeKey, 0, kMaxTurdsize, plain.turdsize);
  // Stored as potrace's own number. The check relies on BLACK being the lowest of these constants
  // and RANDOM the highest.
  settings.turnpolicy =
      WholeIn(store, kTurnpolicyKey, POTRACE_TURNPOLICY_BLACK, POTRACE_TURNPOLICY_RANDOM, plain.turnpolicy);
  settings.alphamax = NumberIn(store, kAlphamaxKey, 0.0, kMaxAlphamax, plain.alphamax);
  settings.opticurve = Switch(store, kOpticurveKey, plain.opticurve);
  settings.opttolerance = NumberIn(store, kOpttoleranceKey, 0.0, kMaxOpttolerance, plain.opttolerance);
  return settings;
}

// Writes every field, also those without effect at the moment, such as the radius while the
// clean-up is off, so they are there when switched on again.
void SaveTraceSettings(const TraceSettings& settings, QSettings& store) {
  for (const ModeName& known : kModeNames) {
    if (settings.colourMode == known.mode)
      store.setValue(QLatin1String(kColourModeKey), QLatin1String(known.name));
  }
  store.setValue(QLatin1String(kColourCountKey), settings.colourCount);
  store.setValue(QLatin1String(kThresholdKey), settings.threshold);
  store.setValue(QLatin1String(kAutomaticKey), settings.automatic);
  store.setValue(QLatin1String(kInvertKey), settings.invert);
  store.setValue(QLatin1String(kCleanupKey), settings.cleanup);
  store.setValue(QLatin1String(kHighpassKey), settings.highpassRadius);
  store.setValue(QLatin1String(kUpscaleKey), settings.upscale);
  store.setValue(QLatin1String(kTurdsizeKey), settings.turdsize);
  store.setValue(QLatin1String(kTurnpolicyKey), settings.turnpolicy);
  store.setValue(QLatin1String(kAlphamaxKey), settings.alphamax);
  store.setValue(QLatin1String(kOpticurveKey), settings.opticurve);
  store.setValue(QLatin1String(kOpttoleranceKey), settings.opttolerance);
}

}  // namespace quillform
