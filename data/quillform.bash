# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for quillform: one picture, or --help / --version
_quillform() {
  local cur=${COMP_WORDS[COMP_CWORD]} name
  COMPREPLY=()
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
    return
  fi
  # The window opens the first picture named and ignores the words after it.
  ((COMP_CWORD == 1)) || return
  local IFS=$'\n'
  for name in $(compgen -f -- "$cur"); do
    if [[ -d $name ]]; then
      COMPREPLY+=("$name")
      continue
    fi
    case ${name,,} in
      *.png|*.jpg|*.jpeg|*.gif|*.bmp|*.ppm|*.pgm|*.pbm|*.pnm|*.iff|*.ilbm|*.lbm|*.tif|*.tiff|*.webp)
        COMPREPLY+=("$name") ;;
    esac
  done
}
complete -o filenames -F _quillform quillform
