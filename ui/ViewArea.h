// The plain framed drawing area both views are made from: a QFrame whose
// size limits are its frame's own, to which each view adds its amounts.
#pragma once

#include <QFrame>
#include <QSize>

namespace quillform {

// What each view adds to the plain area's minimum, default and maximum size.
inline constexpr int kViewMinExtra = 10;
inline constexpr int kViewDefaultExtra = 100;
inline constexpr int kViewMaxExtra = 1000;

class ViewArea : public QFrame {
  Q_OBJECT

 public:
  explicit ViewArea(QWidget* parent = nullptr);

  // The plain area's own limits: its frame on each side, nothing more.
  [[nodiscard]] QSize PlainMinimumSize() const;
  [[nodiscard]] QSize PlainDefaultSize() const;
  [[nodiscard]] QSize PlainMaximumSize() const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  // Applies the limits once the frame is known; called from the constructor.
  void ApplySizeLimits();
};

}  // namespace quillform
