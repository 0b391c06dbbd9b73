// Quillform: acquires what the window needs, runs the application once and
// releases everything in reverse order. A picture named first on the command
// line (as a desktop's "Open with" passes it) is opened at start; every other
// argument is ignored.
#include <csignal>
#include <cstdio>
#include <string>

#include "app/Application.h"
#include "app/Services.h"

int main(int argc, char** argv) {
  // Under a file size limit a write that reaches it must fail with EFBIG,
  // which is reported, instead of killing the window with a half-written file.
  std::signal(SIGXFSZ, SIG_IGN);
  std::string picture;
  if (argc > 1 && argv[1][0] != '-') picture = argv[1];
  quillform::SystemServices services;
  return quillform::StartAndRun(
      services.Table(),
      [&picture] { return quillform::ProgramStatus(quillform::RunApplication({}, picture)); },
      stderr);
}
