# Progress of the long steps of scripts/test and scripts/demo: the build
# tool's progress while a folder builds, and which test program runs. On a
# terminal a progress line is written over the one before; elsewhere (a CI
# log, a pipe) each progress line is a line of its own. Sourced.

if [ -t 1 ]; then
  tarlok_terminal=1
  tarlok_columns=$(tput cols 2>/dev/null || echo 80)
  [[ $tarlok_columns =~ ^[0-9]+$ ]] && [ "$tarlok_columns" -gt 1 ] || tarlok_columns=80
else
  tarlok_terminal=0
fi

# tarlok_status TEXT: a progress line; on a terminal it replaces the one
# before (cut to the terminal's width, so that it never wraps).
tarlok_status() {
  if [ "$tarlok_terminal" -eq 1 ]; then
    printf '\r\033[K%s' "${1:0:$((tarlok_columns - 1))}"
  else
    printf '%s\n' "$1"
  fi
}

# tarlok_status_clear: takes the progress line off a terminal, before a line
# that stays.
tarlok_status_clear() {
  [ "$tarlok_terminal" -eq 0 ] || printf '\r\033[K'
}

# tarlok_logged LOG PREFIX PATTERN WHERE COMMAND...
# Runs COMMAND with its standard output and error into LOG and shows each of
# its lines that matches PATTERN (an extended regular expression) as a
# progress line after PREFIX: everywhere when WHERE is "everywhere", only on a
# terminal when it is "terminal". Its status is COMMAND's.
tarlok_logged() {
  local log=$1 prefix=$2 pattern=$3 where=$4
  shift 4
  local show=1
  [ "$where" = everywhere ] || [ "$tarlok_terminal" -eq 1 ] || show=0
  "$@" 2>&1 | tee "$log" | {
    local line
    while IFS= read -r line; do
      [ "$show" -eq 1 ] && [[ $line =~ $pattern ]] && tarlok_status "$prefix$line"
    done
  }
  local rc=${PIPESTATUS[0]}
  tarlok_status_clear
  return "$rc"
}

# tarlok_cmake_build DIR LOG [cmake --build arguments...]
# Builds DIR, showing the build tool's progress; its whole output stays in
# LOG. On a failure it prints what failed and the compiler's errors (the
# output without the progress lines). Its status is the build's.
tarlok_cmake_build() {
  local dir=$1 log=$2
  shift 2
  local progress='^\[[0-9]+/[0-9]+\] '
  tarlok_logged "$log" "$dir: " "$progress" everywhere cmake --build "$dir" "$@" && return 0
  grep -v -E "$progress" "$log" | head -n 300
  return 1
}
