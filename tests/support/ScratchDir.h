// SPDX-License-Identifier: GPL-3.0-or-later
// The one scratch folder of the tests, benchmarks and fuzz targets.
#pragma once

#include <stdlib.h>  // mkdtemp

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "picture/TempDir.h"

namespace quillform::test {

// A fresh private folder (mkdtemp in $TMPDIR or /tmp), removed with its
// contents when the object goes. By default "t:" is pointed into its "base"
// subfolder meanwhile, so nothing touches the folder a running program
// uses; with kLeftAlone "t:" stays where it is and the folder holds only
// what its user puts there (several may then be open at once).
class ScratchDir {
 public:
  enum class TempNames { kMovedInside, kLeftAlone };

  // Throws std::system_error when no folder can be made: a test then fails
  // with the reason, a benchmark or fuzz run stops.
  explicit ScratchDir(TempNames temp = TempNames::kMovedInside)
      : moves_temp_(temp == TempNames::kMovedInside) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qf-scratch-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
    if (moves_temp_) {
      SetTempDirBaseForTesting((path_ / "base").string());
      std::filesystem::create_directory(path_ / "base");
    }
  }
  ~ScratchDir() {
    if (moves_temp_) SetTempDirBaseForTesting("");
    std::error_code ec;
    // A test may have taken the owner's rights away to provoke a failure.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  [[nodiscard]] std::string File(const std::string& name) const { return (path_ / name).string(); }
  // Writes bytes into a file of that name and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return File(name);
  }
  // Makes the folder name (and any folders above it) inside; returns its path.
  [[nodiscard]] std::string Dir(const std::string& name) const {
    std::filesystem::create_directories(path_ / name);
    return (path_ / name).string();
  }
  // The names in the folder itself, sorted.
  [[nodiscard]] std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  bool moves_temp_;
  std::filesystem::path path_;
};

}  // namespace quillform::test
