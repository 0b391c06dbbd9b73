# bash completion for quillform-trace
_quillform_trace() {
  local cur prev
  COMPREPLY=()
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    -f|--format)
      COMPREPLY=($(compgen -W 'pdf svg eps' -- "$cur"))
      return ;;
    -z|--turnpolicy)
      COMPREPLY=($(compgen -W 'black white left right minority majority random' -- "$cur"))
      return ;;
    -d|--directory)
      COMPREPLY=($(compgen -d -- "$cur"))
      return ;;
    -o|--output)
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    -k|--threshold|-t|--turdsize|-a|--alphamax|-O|--opttolerance|-j|--jobs)
      return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '-o --output -d --directory -f --format -k --threshold
      -i --invert -t --turdsize -a --alphamax -O --opttolerance -z --turnpolicy
      -n --longcurve -j --jobs -q --quiet --keep-going --no-clobber --help --version' -- "$cur"))
    return
  fi
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -F _quillform_trace quillform-trace
