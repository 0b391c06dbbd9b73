# SPDX-License-Identifier: GPL-3.0-or-later
# Warnings for the project's own code. Linked PRIVATE, so nothing of this
# leaks into code that only includes our headers. The presets (what developers
# and CI build) turn them into errors; a packager's plain build with another
# compiler keeps them warnings, so a new warning there does not stop the build.
option(QUILLFORM_WERROR "Treat compiler warnings as errors" OFF)
add_library(quillform_warnings INTERFACE)
target_compile_options(quillform_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wformat=2 -Wimplicit-fallthrough -Wcast-qual)
if(QUILLFORM_WERROR)
  target_compile_options(quillform_warnings INTERFACE -Werror)
endif()
