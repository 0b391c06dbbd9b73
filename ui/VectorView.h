// The right-hand view: holds the bitmap that is traced and shows the last trace.
#pragma once

#include "ui/ViewArea.h"

namespace quillform {

// The view commands as numbers, for anything that still speaks in codes
// (logs, tests); the views themselves take them as member functions.
enum class ViewCommand : unsigned {
  LoadPicture = 0xfed60101,
  Trace = 0xfed60103,
  OpenPicture = 0xfed60105,
  ExportPdf = 0xfed60107,
  ExportSvg = 0xfed60108,
  ExportEps = 0xfed60109,
};

class VectorView : public ViewArea {
  Q_OBJECT

 public:
  explicit VectorView(QWidget* parent = nullptr);
  ~VectorView() override;
  VectorView(const VectorView&) = delete;
  VectorView& operator=(const VectorView&) = delete;

  // Objects of this class alive now; the class is deleted only after the last.
  [[nodiscard]] static int LiveCount();

 public slots:
  void LoadPicture(const QString& path);
  void Trace();
  void ExportPdf();
  void ExportSvg();
  void ExportEps();
};

// The one vector view of the running application, set while its window
// exists; the bitmap view hands each opened picture to it.
extern VectorView* VectorViewObject;

}  // namespace quillform
