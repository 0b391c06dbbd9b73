# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, built by CPack (`cpack -G DEB` in a build folder; the
# one-command way is scripts/package.sh). Dependencies come from
# dpkg-shlibdeps on the installed binaries, so they follow the libraries the
# build really linked.
set(QUILLFORM_MAINTAINER "The Quillform developers <quillform@users.noreply.github.com>"
  CACHE STRING "The Maintainer field of the Debian package")
set(QUILLFORM_HOMEPAGE "https://github.com/quillform/quillform")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillform)
set(CPACK_PACKAGE_VENDOR "The Quillform developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL ${QUILLFORM_HOMEPAGE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bitmap to vector tracer with a Qt window")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_INSTALL_DIRECTORY quillform)
# Installed files keep their modes; folders get 0755 whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Debian ships stripped binaries (debug information goes to -dbgsym packages).
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME quillform)
# A native package: built by the program's own developers, so the version has
# no Debian revision and the one changelog is /usr/share/doc/quillform/changelog.gz.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUILLFORM_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUILLFORM_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt finds the IFF/ILBM decoder built in, but TIFF and WebP pictures need
# Qt's image format plugins, which no library dependency pulls in.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins, qt6-wayland")
# The long description; CPack puts the summary line in front, indents the
# lines and turns the empty one into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quillform turns a raster picture into filled vector outlines. Open a
picture (PNG, JPEG, GIF, BMP, PNM, IFF/ILBM, TIFF, WebP), see it beside
its trace, and export the outlines as PDF, SVG or EPS. Tracing is done by
the potrace library and drawing by cairo, so the screen and the exported
files show the same shapes.

The command-line tool quillform-trace traces batches of pictures with the
same result, several at a time, for scripts and scanned pages.")

include(CPack)
