#include "ui/VectorView.h"

namespace quillform {

VectorView::VectorView(QWidget* parent) : ViewArea(parent) {
  setObjectName(QStringLiteral("VectorView"));
}

void VectorView::LoadPicture(const QString& /*path*/) {}
void VectorView::Trace() {}
void VectorView::ExportPdf() {}
void VectorView::ExportSvg() {}
void VectorView::ExportEps() {}

}  // namespace quillform
