// SPDX-License-Identifier: GPL-3.0-or-later
// The left-hand view: shows the opened picture, and carries "Open bitmap".
#pragma once

#include <QString>

#include <string>

#include "picture/DisplayRaster.h"
#include "ui/OutlineImage.h"
#include "ui/ViewArea.h"

namespace quillform {

class BitmapView : public ViewArea {
  Q_OBJECT

 public:
  explicit BitmapView(QWidget* parent = nullptr);
  ~BitmapView() override;
  BitmapView(const BitmapView&) = delete;
  BitmapView& operator=(const BitmapView&) = delete;

  // Objects of this class alive now; the class is deleted only after the last.
  [[nodiscard]] static int LiveCount();

  // The picture on show (empty before the first and after Cleanup).
  [[nodiscard]] const DisplayRaster& Raster() const { return raster_; }
  // How often a picture was decoded for display by this view; for tests.
  [[nodiscard]] int Decodes() const { return decodes_; }

  // Everything OpenPicture does once a file is chosen: decode it for display,
  // hand it to the vector view, redraw, and say what happened. path is the
  // file's name as the file system has it (bytes, not necessarily UTF-8).
  void OpenPath(const std::string& path);

  // The picture's own size (a reduced preview is drawn at it).
  [[nodiscard]] QSize PictureSize() const override;

 public slots:
  // Asks for a picture, shows it here and hands it to the vector view.
  void OpenPicture();
  // The same for a file named elsewhere (dropped on the window, or given at
  // start), by its name as the file system has it.
  void OpenPictureFile(const std::string& path);

 signals:
  // A picture was loaded for tracing; name is its file name for display.
  void PictureOpened(const QString& name);

 protected:
  void Cleanup() override;
  // The picture, zoomed or stretched, and in the overlay the vector view's
  // outlines in colour over it.
  void DrawContent(QPainter& painter, const QRect& inner, const QRectF& picture) override;

 private:
  // The zoomed picture's part inside inner, drawn afresh.
  void DrawZoomed(QPainter& painter, const QRect& inner, const QRectF& picture) const;

  // The longest side a picture is shown at before it is shown reduced.
  [[nodiscard]] int PreviewSide() const;
  static constexpr int kDefaultPreviewSide = 8192;  // without a screen

  DisplayRaster raster_;
  int decodes_ = 0;
  OutlineImage overlay_;
  // The zoomed picture's part on show, in device pixels at zoomed_at_, for
  // the picture placed at zoomed_picture_.
  QImage zoomed_;
  QRect zoomed_at_;
  QRectF zoomed_picture_;
};

}  // namespace quillform
