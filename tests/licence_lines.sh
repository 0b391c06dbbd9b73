#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file of the project names its licence in its first comment:
# the C++ sources, CMake files, scripts, man pages and desktop data.
set -u
cd "${1:?usage: licence_lines.sh SOURCE_DIR}"
missing=0
while IFS= read -r -d '' file; do
  if ! head -n 3 "$file" | grep -q 'SPDX-License-Identifier: '; then
    echo "no SPDX line near the top: $file"
    missing=$((missing + 1))
  fi
done < <(find app bitmap bench cli cmake data fuzz picture scripts tests trace translations ui util .ci \
  -path fuzz/corpus -prune -o -path fuzz/crashes -prune -o -path '*/data/*.txt' -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.cmake' -o -name 'CMakeLists.txt' -o -name '*.sh' \
  -o -name '*.bash' -o -name '*.1' -o -name '*.desktop' -o -name '*.metainfo.xml' -o -name run \) -print0; printf '%s\0' CMakeLists.txt)
[[ $missing -eq 0 ]] && echo "every source file names its licence"
exit $((missing > 0))
