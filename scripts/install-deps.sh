#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs whatever Quillform needs from Debian 12's packages and nothing else.
# Idempotent: when every package is already there it prints nothing and exits 0.
#   install-deps.sh          what building and running the program needs
#   install-deps.sh --tests  also the tools the test suite, the benchmarks and the
#                            package and its checks (scripts/package.sh, check-install.sh) use
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-image-formats-plugins qt6-wayland qt6-l10n-tools
  libcairo2-dev libpotrace-dev libimagequant-dev libpng-dev libxcb1-dev zlib1g-dev fonts-dejavu-core
)
test_packages=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev libtsan2
  poppler-utils librsvg2-bin ghostscript netpbm imagemagick
  xvfb xauth x11-apps weston clang clang-tidy clang-format libclang-rt-14-dev potrace bc
  desktop-file-utils appstream appstream-compose lintian libglib2.0-bin
  shared-mime-info man-db dpkg-dev locales
)

wanted=("${build_packages[@]}")
if [[ "${1:-}" == "--tests" ]]; then
  wanted+=("${test_packages[@]}")
fi

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
