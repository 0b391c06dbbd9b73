#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks what a packager and a desktop get: builds the Debian package
# (scripts/package.sh), installs the same build into a scratch DESTDIR and
# checks the installed tree and the .deb with the desktop's own tools. Every
# problem is printed; the last line says whether all was clean, and the exit
# status is 1 when something was not.
#   check-install.sh             build the package, then check
#   check-install.sh --no-build  check the build left in build/package
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=build/package
app_id=io.github.quillform.Quillform

if [[ "${1:-}" != "--no-build" ]]; then
  mkdir -p build
  if ! scripts/package.sh >build/package.log 2>&1; then
    tail -40 build/package.log
    echo "check-install: FAILED: scripts/package.sh did not build the package (build/package.log)"
    exit 1
  fi
fi
debs=("$build"/quillform_*.deb)
[[ -f "${debs[0]}" ]] || { echo "check-install: FAILED: no package in $build"; exit 1; }
deb=${debs[0]}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
share=$root/usr/share

failures=()
fail() {
  failures+=("$1")
  echo "check-install: $1" >&2
  if [[ $# -gt 1 && -n "$2" ]]; then printf '%s\n' "$2" | sed 's/^/    /' >&2; fi
}
# Runs a tool that must print nothing (on either stream) and succeed.
quiet() {
  local what=$1 out
  shift
  if ! out=$("$@" 2>&1) || [[ -n "$out" ]]; then fail "$what" "$out"; fi
}

# The files a desktop and Debian look for, at the paths GNUInstallDirs gives.
for file in bin/quillform bin/quillform-trace \
  share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
  share/icons/hicolor/scalable/apps/$app_id.svg \
  share/man/man1/quillform.1.gz share/man/man1/quillform-trace.1.gz \
  share/bash-completion/completions/quillform share/bash-completion/completions/quillform-trace \
  share/doc/quillform/copyright share/doc/quillform/changelog.gz; do
  [[ -f $root/usr/$file ]] || fail "missing /usr/$file"
done
# Each PNG really has its folder's size (width and height from the IHDR chunk).
for size in 16 22 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/$app_id.png
  if [[ ! -f $png ]]; then
    fail "missing the ${size} px icon"
    continue
  fi
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [[ "$w $h" == "$size $size" ]] || fail "the ${size} px icon is ${w}x${h}"
done

# No RUNPATH or RPATH: the binaries use the system's libraries only.
for binary in "$root"/usr/bin/*; do
  if readelf -d "$binary" | grep -Eq '\((RUNPATH|RPATH)\)'; then
    fail "${binary#"$root"} has a search path" "$(readelf -d "$binary" | grep -E 'RUNPATH|RPATH')"
  fi
done

# Manual pages: gzip -9n (no name, no time stamp, so the package is
# reproducible) and no warning from man.
for page in "$share"/man/man1/*.1.gz; do
  header=$(od -An -tu1 -N8 "$page" | tr -s ' ')
  # bytes: 31 139 8 FLG MTIME(4); FLG bit 3 is the stored file name
  read -r _ _ _ flags m1 m2 m3 m4 <<<"$header"
  if (( (flags & 8) != 0 || m1 + m2 + m3 + m4 != 0 )); then
    fail "${page##*/} is gzipped with its name or time (use gzip -9n)"
  fi
  # the page itself goes away; man's and groff's warnings are on stderr
  out=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $out ]] || fail "man --warnings ${page##*/}" "$out"
done
# SEE ALSO both ways.
zcat "$share/man/man1/quillform.1.gz" | sed -n '/^\.SH SEE ALSO/,$p' | grep -q 'quillform\\-trace (1)' ||
  fail "quillform(1) does not name quillform-trace(1) under SEE ALSO"
zcat "$share/man/man1/quillform-trace.1.gz" | sed -n '/^\.SH SEE ALSO/,$p' | grep -q '^\.BR quillform (1)' ||
  fail "quillform-trace(1) does not name quillform(1) under SEE ALSO"

quiet "desktop-file-validate" desktop-file-validate "$share/applications/$app_id.desktop"

# The translations where the installed programs look first, and the
# installed tool speaking German from them.
[[ -s "$share/quillform/translations/quillform_de.qm" ]] ||
  fail "share/quillform/translations/quillform_de.qm is not installed"
if [[ -x "$root/usr/bin/quillform-trace" ]]; then
  LANG=de_DE.UTF-8 LANGUAGE=de "$root/usr/bin/quillform-trace" --help 2>&1 | grep -q '^Aufruf: quillform-trace' ||
    fail "the installed quillform-trace --help is not German under LANGUAGE=de"
fi

# AppStream: the metadata and the installed tree it describes (desktop entry,
# icon): no errors, warnings or infos (a missing content rating is only an
# info); pedantic notes, such as the upper-case letter in the id, may stay.
for args in "validate --no-net $share/metainfo/$app_id.metainfo.xml" "validate-tree --no-net $root"; do
  # shellcheck disable=SC2086
  out=$(appstreamcli $args 2>&1) || true
  if grep -Eq '^[EWI]: ' <<<"$out" || ! grep -q 'Validation was successful' <<<"$out"; then
    fail "appstreamcli ${args%% *}" "$out"
  fi
done
# What a software centre gets: one component, with its icon.
out=$(appstreamcli compose --no-color --origin=quillform --result-root="$scratch/compose" "$root" 2>&1) || true
if ! grep -q "$app_id" <(zcat "$scratch"/compose/usr/share/swcatalog/xml/quillform.xml.gz 2>/dev/null ||
                         zcat "$scratch"/compose/usr/share/app-info/xmls/quillform.xml.gz 2>/dev/null); then
  fail "appstreamcli compose found no component" "$out"
fi

# lintian on the package: errors and warnings fail; the informational tags
# (I:) and pedantic ones are shown only when something else failed.
out=$(lintian --info --no-tag-display-limit "$deb" 2>&1 | grep -v 'running with root privileges' || true)
if grep -Eq '^[EW]: ' <<<"$out"; then
  fail "lintian ${deb##*/}" "$(grep -E '^[EW]: ' <<<"$out")"
fi

# MIME: with only the installed desktop entry and the system's MIME database,
# an IFF/ILBM picture and a PNG open in Quillform, and an AIFF sound is not
# offered to it (application/x-iff, the parent of both, must not be listed).
xdg=$scratch/xdg
mkdir -p "$xdg/data/applications" "$xdg/system" "$xdg/home" "$xdg/config" "$xdg/config-dirs"
cp "$share/applications/$app_id.desktop" "$xdg/data/applications/"
ln -s /usr/share/mime "$xdg/system/mime"
update-desktop-database "$xdg/data/applications"
printf 'FORM\0\0\0\x2eAIFFCOMM\0\0\0\x12\0\x01\0\0\0\x01\0\x10\x40\x0e\xac\x44\0\0\0\0\0\0SSND\0\0\0\x0a\0\0\0\0\0\0\0\0\0\0' \
  >"$scratch/sound.aiff"
cp "$source_dir/fuzz/corpus/ilbm/planes1.iff" "$scratch/picture.iff"
cp "$source_dir/docs/images/quillform-window.png" "$scratch/picture.png"
# The entry's TryExec looks for quillform on the PATH.
gio_env=(env -i PATH="$root/usr/bin:$PATH" HOME="$xdg/home" XDG_DATA_HOME="$xdg/home"
  XDG_DATA_DIRS="$xdg/data:$xdg/system" XDG_CONFIG_HOME="$xdg/config" XDG_CONFIG_DIRS="$xdg/config-dirs")
content_type() {
  "${gio_env[@]}" gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}
for file in picture.iff picture.png sound.aiff; do
  type=$(content_type "$scratch/$file")
  apps=$("${gio_env[@]}" gio mime "$type" 2>&1 || true)
  case $file in
    sound.*)
      [[ $type == audio/x-aiff ]] || fail "the AIFF sample is taken as ${type:-nothing}, not audio/x-aiff"
      for sound in audio/x-aiff audio/x-aifc; do
        apps=$("${gio_env[@]}" gio mime "$sound" 2>&1 || true)
        ! grep -q "$app_id" <<<"$apps" || fail "Quillform is offered for $sound sound files" "$apps"
      done ;;
    *)
      grep -q "^Default application for .*: $app_id.desktop" <<<"$apps" ||
        fail "$file ($type) does not open in Quillform" "$apps" ;;
  esac
done

# Bash completion, as installed: option values after "--format=" (one word
# or split at "=") and the window program's options.
completion=$(bash -c '
  source "$1/quillform-trace"; source "$1/quillform"
  t() { COMP_WORDS=("${@:2}"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "$1"; echo "${COMPREPLY[*]}"; }
  t _quillform_trace quillform-trace --format =
  t _quillform_trace quillform-trace --format = s
  t _quillform_trace quillform-trace --format=e
  t _quillform_trace quillform-trace -f p
  t _quillform quillform --
' _ "$share/bash-completion/completions" 2>&1)
expected=$'pdf svg eps\nsvg\n--format=eps\npdf\n--help --version'
[[ $completion == "$expected" ]] || fail "bash completion" "$(diff <(echo "$expected") <(echo "$completion"))"

if ((${#failures[@]} > 0)); then
  echo "check-install: FAILED: ${#failures[@]} problem(s) in the installed tree or ${deb##*/}: ${failures[0]}${failures[1]:+, ...}"
  exit 1
fi
echo "check-install: ${deb##*/} and its installed tree are clean (files, icons, RUNPATH, man pages, desktop entry, AppStream, lintian, MIME, completion)"
