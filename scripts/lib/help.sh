# The command line of the scripts in scripts/: "-h" or "--help" prints the
# script's opening comment (from the line after "#!" to the first line that
# is no comment) as its usage, and nothing else is done. Sourced first,
# before anything is installed or built.

# tarlok_usage SCRIPT: prints the usage of SCRIPT.
tarlok_usage() {
  sed -n '2,${/^#/!q;s/^# \{0,1\}//p}' "$1"
}

# tarlok_help SCRIPT [ARGUMENT...]: with -h or --help among the arguments
# (before a "--": those after it belong to another program), prints the usage
# of SCRIPT and ends the script with status 0.
tarlok_help() {
  local script=$1 arg
  shift
  for arg in "$@"; do
    case $arg in
      --) return 0 ;;
      -h | --help)
        tarlok_usage "$script"
        exit 0
        ;;
    esac
  done
}

# tarlok_no_arguments SCRIPT [ARGUMENT...]: for a script that takes none, an
# argument other than the help is refused on standard error, with status 2.
tarlok_no_arguments() {
  local script=$1
  shift
  tarlok_help "$script" "$@"
  [ $# -eq 0 ] && return 0
  echo "$script: takes no arguments (\"$1\" given; $script -h shows the usage)" >&2
  exit 2
}
