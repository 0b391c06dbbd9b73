// Quillform: acquires what the window needs, runs the application once and
// releases everything in reverse order. Command-line arguments are ignored.
#include <cstdio>

#include "app/Application.h"
#include "app/Services.h"

int main() {
  quillform::SystemServices services;
  return quillform::StartAndRun(
      services.Table(),
      [] { return quillform::ProgramStatus(quillform::RunApplication()); },
      stderr);
}
