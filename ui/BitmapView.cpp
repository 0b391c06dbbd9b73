#include "ui/BitmapView.h"

namespace quillform {

namespace {
int g_live = 0;
}  // namespace

BitmapView::BitmapView(QWidget* parent) : ViewArea(parent) {
  setObjectName(QStringLiteral("BitmapView"));
  ++g_live;
}

BitmapView::~BitmapView() { --g_live; }

int BitmapView::LiveCount() { return g_live; }

void BitmapView::OpenPicture() {}

}  // namespace quillform
