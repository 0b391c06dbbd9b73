// The left-hand view: shows the opened picture, and carries "Open bitmap".
#pragma once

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

 public slots:
  // Asks for a picture, shows it here and hands it to the vector view.
  void OpenPicture();
};

}  // namespace quillform
