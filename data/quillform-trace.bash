# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for quillform-trace

# Completes the value of option $1 from the word $2 into COMPREPLY; fails
# when $1 takes no value.
_quillform_trace_value() {
  case $1 in
    -f|--format)
      COMPREPLY=($(compgen -W 'pdf svg eps' -- "$2")) ;;
    -z|--turnpolicy)
      COMPREPLY=($(compgen -W 'black white left right minority majority random' -- "$2")) ;;
    -d|--directory)
      COMPREPLY=($(compgen -d -- "$2")) ;;
    -o|--output)
      COMPREPLY=($(compgen -f -- "$2")) ;;
    -k|--threshold)
      COMPREPLY=($(compgen -W 'auto' -- "$2")) ;;
    --upscale)
      COMPREPLY=($(compgen -W '1 2 3 4' -- "$2")) ;;
    -c|--colors)
      COMPREPLY=($(compgen -W 'auto 2 4 8 16 32 64' -- "$2")) ;;
    --highpass|-t|--turdsize|-a|--alphamax|-O|--opttolerance|-j|--jobs)
      COMPREPLY=() ;;
    *)
      return 1 ;;
  esac
}

_quillform_trace() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD-1]}
  COMPREPLY=()
  # "--format=pd" is one word when COMP_WORDBREAKS lacks "=": the answers
  # replace the whole word and so carry the "--format=" in front.
  if [[ $cur == --*=* ]]; then
    _quillform_trace_value "${cur%%=*}" "${cur#*=}" &&
      COMPREPLY=("${COMPREPLY[@]/#/${cur%%=*}=}")
    return
  fi
  # With "=" a word break (bash's default) it is "--format" "=" "pd", and the
  # answers replace only what follows the "=".
  if [[ $cur == = && $prev == --* ]]; then
    _quillform_trace_value "$prev" ''
    return
  fi
  if [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
    _quillform_trace_value "${COMP_WORDS[COMP_CWORD-2]}" "$cur"
    return
  fi
  _quillform_trace_value "$prev" "$cur" && return
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '-o --output -d --directory -f --format -k --threshold
      -i --invert --highpass --upscale --scan -c --colors -t --turdsize -a --alphamax -O --opttolerance -z --turnpolicy
      -n --longcurve -j --jobs -q --quiet --keep-going --no-clobber --help --version' -- "$cur"))
    return
  fi
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _quillform_trace quillform-trace
