#include "ui/VectorView.h"

namespace quillform {

namespace {
int g_live = 0;
}  // namespace

VectorView* VectorViewObject = nullptr;

VectorView::VectorView(QWidget* parent) : ViewArea(parent) {
  setObjectName(QStringLiteral("VectorView"));
  ++g_live;
}

VectorView::~VectorView() { --g_live; }

int VectorView::LiveCount() { return g_live; }

void VectorView::LoadPicture(const QString& /*path*/) {}
void VectorView::Trace() {}
void VectorView::ExportPdf() {}
void VectorView::ExportSvg() {}
void VectorView::ExportEps() {}

}  // namespace quillform
