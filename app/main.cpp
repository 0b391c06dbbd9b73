// SPDX-License-Identifier: GPL-3.0-or-later
// Quillform: acquires what the window needs, runs the application once and
// releases everything in reverse order. A picture named first on the command
// line (as a desktop's "Open with" passes it) is opened at start; --help and
// --version answer without a display.
#include <csignal>
#include <cstdio>
#include <string>

#include "app/Application.h"
#include "app/Services.h"

int main(int argc, char** argv) {
  // Under a file size limit a write that reaches it must fail with EFBIG,
  // which is reported, instead of killing the window with a half-written file.
  std::signal(SIGXFSZ, SIG_IGN);
  const quillform::CommandLine line = quillform::ParseCommandLine(argc, argv);
  switch (line.action) {
    case quillform::CommandLine::Action::kHelp:
    case quillform::CommandLine::Action::kVersion: {
      const std::string text = line.action == quillform::CommandLine::Action::kHelp
                                   ? quillform::HelpText()
                                   : quillform::VersionText();
      std::fputs(text.c_str(), stdout);
      return std::fflush(stdout) == 0 ? quillform::kExitOk : quillform::kExitServiceMissing;
    }
    case quillform::CommandLine::Action::kBadUsage:
      std::fprintf(stderr, "quillform: %s\n", line.problem.c_str());
      return quillform::kExitUsage;
    case quillform::CommandLine::Action::kRun: break;
  }
  quillform::SystemServices services;
  const std::string& picture = line.picture;
  return quillform::StartAndRun(
      services.Table(),
      [&picture] { return quillform::ProgramStatus(quillform::RunApplication({}, picture)); }, stderr);
}
