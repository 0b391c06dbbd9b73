# SPDX-License-Identifier: GPL-3.0-or-later
# Third-party libraries, all from Debian 12's packages.
find_package(PkgConfig REQUIRED)
pkg_check_modules(Cairo REQUIRED IMPORTED_TARGET cairo>=1.16 cairo-pdf cairo-svg cairo-ps)
# The colour quantiser (libimagequant-dev).
pkg_check_modules(ImageQuant REQUIRED IMPORTED_TARGET imagequant>=2.12)
# Deflate for the drawing of the EPS page.
find_package(ZLIB REQUIRED)
# PNG rows straight into the bitmap (picture/PngRows.cpp); the same libpng
# Qt's PNG decoder uses (libpng-dev).
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng16)

# libpotrace ships no pkg-config or CMake file.
find_path(POTRACE_INCLUDE_DIR potracelib.h REQUIRED)
find_library(POTRACE_LIBRARY potrace REQUIRED)
add_library(Potrace::Potrace UNKNOWN IMPORTED)
set_target_properties(Potrace::Potrace PROPERTIES
  IMPORTED_LOCATION ${POTRACE_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${POTRACE_INCLUDE_DIR})

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets)
# lupdate and lrelease (Debian package qt6-l10n-tools); their CMake module is
# in qt6-tools-dev with all of Qt Designer, so the programs are used directly.
find_program(QUILLFORM_LUPDATE lupdate HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS} NO_DEFAULT_PATH REQUIRED)
find_program(QUILLFORM_LRELEASE lrelease HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS} NO_DEFAULT_PATH REQUIRED)
qt_standard_project_setup()
