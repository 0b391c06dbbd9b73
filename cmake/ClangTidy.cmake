# SPDX-License-Identifier: GPL-3.0-or-later
# clang-tidy over the program's own sources while they compile (the tidy
# preset). The checks are in .clang-tidy at the top of the tree; any finding
# fails the build. Tests, benchmarks and fuzzers are not part of that build.
option(QUILLFORM_CLANG_TIDY "Run clang-tidy on every source file as it compiles" OFF)
if(QUILLFORM_CLANG_TIDY)
  find_program(QUILLFORM_CLANG_TIDY_EXE NAMES clang-tidy clang-tidy-14 REQUIRED)
  set(CMAKE_CXX_CLANG_TIDY ${QUILLFORM_CLANG_TIDY_EXE} --quiet)
endif()
if(QUILLFORM_CLANG_TIDY)
  # moc's generated sources include .cpp files by design.
  file(WRITE ${CMAKE_BINARY_DIR}/.clang-tidy "InheritParentConfig: true\nChecks: '-bugprone-suspicious-include'\n")
endif()
