#include "app/Application.h"

#include <QApplication>
#include <QMainWindow>

namespace quillform {
int RunApplication(int& argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Quillform"));
  window.show();
  return QApplication::exec() == 0 ? 1 : 0;
}
}  // namespace quillform
