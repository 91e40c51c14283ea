# CPU use of a program that runs under the real clock, taken from /proc over
# a window that starts once the program has settled. Sourced by the
# *_realtime_cpu.sh scripts.
#
#   tarlok_cpu_window PID SETTLE WINDOW
#
# Waits SETTLE seconds, then measures WINDOW seconds, and leaves in
# tarlok_cpu_seconds the CPU time (user + system) used in the window and in
# tarlok_wakeups the voluntary context switches (sleeps that ended) in it.
tarlok_cpu_sample() {
  local stat ticks switches
  stat=$(<"/proc/$1/stat")
  stat=${stat##*) }
  ticks=$(awk '{ print $12 + $13 }' <<<"$stat")
  switches=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/status")
  echo "$ticks $switches"
}

tarlok_cpu_window() {
  local pid=$1 settle=$2 window=$3 ticks0 switches0 ticks1 switches1
  sleep "$settle"
  read -r ticks0 switches0 < <(tarlok_cpu_sample "$pid")
  sleep "$window"
  read -r ticks1 switches1 < <(tarlok_cpu_sample "$pid")
  tarlok_cpu_seconds=$(awk -v t=$((ticks1 - ticks0)) -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / hz }')
  tarlok_wakeups=$((switches1 - switches0))
}

# The program to measure, as an absolute path (the scripts run it in a
# scratch folder); ends the script when it has not been built.
#
#   bin=$(tarlok_cpu_program NAME PATH)
tarlok_cpu_program() {
  if [[ ! -x $2 ]]; then
    echo "no $1 at $2: build it first (cmake --build build)" >&2
    exit 1
  fi
  realpath "$2"
}
