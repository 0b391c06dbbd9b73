// SPDX-License-Identifier: GPL-3.0-or-later
// Whether an outside program the tests compare against is installed.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace quillform::test {

// True when an executable file of that name lies in a folder of $PATH. The
// tests that need one skip, saying which, when it is missing.
inline bool ToolInstalled(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && ::access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace quillform::test
