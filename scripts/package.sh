#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package in one command: installs what is missing, builds
# the programs (no tests) with Debian's compiler and linker flags, all
# hardening on, and runs CPack. Leaves build/package/quillform_<version>_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
# The tools list brings rsvg-convert (librsvg2-bin) for the PNG icons.
scripts/install-deps.sh --tests
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
build=build/package
rm -f "$build"/*.deb
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUILLFORM_BUILD_TESTS=OFF -DQUILLFORM_BUILD_BENCHMARKS=OFF -DQUILLFORM_BUILD_FUZZERS=OFF \
  -DQUILLFORM_PNG_ICONS=ON >/dev/null
cmake --build "$build" -j"${QUILLFORM_JOBS:-4}"
# Quiet when it works, the whole story when it does not.
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
ls "$build"/*.deb
