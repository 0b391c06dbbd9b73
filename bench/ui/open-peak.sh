#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak memory of opening a big picture in the window, against the picture as
# decoded plus its bitmap: a 16000 x 16000 RGB PNG, a 12000 x 12000 WebP, a
# 12000 x 12000 progressive colour JPEG and a 16000 x 16000 progressive grey
# JPEG, made here with ImageMagick, each opened in a fresh process.
#   bench/ui/open-peak.sh build/release/bench/ui/ui_open_peak [folder]
set -eu
program=${1:?usage: open-peak.sh PATH/TO/ui_open_peak [FOLDER]}
folder=${2:-$(mktemp -d "${TMPDIR:-/tmp}/qf-open-peak-XXXXXX")}
mkdir -p "$folder/policy"
# The installed policy caps pictures at 128 megapixels and the pixel cache
# at 1 GiB of disk; these pictures need more.
sed -e 's/value="128MP"/value="2GP"/' -e 's/value="1GiB"/value="16GiB"/' \
    -e 's/value="256MiB"/value="8GiB"/' -e 's/"16KP"/"64KP"/g' \
    /etc/ImageMagick-6/policy.xml >"$folder/policy/policy.xml"
export MAGICK_CONFIGURE_PATH="$folder/policy"
[ -s "$folder/rgb.png" ] ||
  convert -size 16000x16000 gradient:red-blue -type TrueColor -depth 8 "PNG24:$folder/rgb.png"
[ -s "$folder/rgb.webp" ] ||
  convert -size 12000x12000 gradient:red-blue -quality 90 "$folder/rgb.webp"
[ -s "$folder/rgb-progressive.jpg" ] ||
  convert -size 12000x12000 gradient:red-blue -interlace Plane -quality 90 "$folder/rgb-progressive.jpg"
[ -s "$folder/grey-progressive.jpg" ] ||
  convert -size 16000x16000 gradient: -colorspace Gray -interlace Plane -quality 90 "$folder/grey-progressive.jpg"
for picture in rgb.png rgb.webp rgb-progressive.jpg grey-progressive.jpg; do
  TMPDIR=$folder "$program" "$folder/$picture"
done
