#include "ui/BitmapView.h"

namespace quillform {

BitmapView::BitmapView(QWidget* parent) : ViewArea(parent) {
  setObjectName(QStringLiteral("BitmapView"));
}

void BitmapView::OpenPicture() {}

}  // namespace quillform
