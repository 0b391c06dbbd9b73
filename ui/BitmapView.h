// The left-hand view: shows the opened picture, and carries "Open bitmap".
#pragma once

#include "ui/ViewArea.h"

namespace quillform {

class BitmapView : public ViewArea {
  Q_OBJECT

 public:
  explicit BitmapView(QWidget* parent = nullptr);

 public slots:
  // Asks for a picture, shows it here and hands it to the vector view.
  void OpenPicture();
};

}  // namespace quillform
