#!/usr/bin/env bash
# CPU use and wake-ups of tracecmd recording a simulated TARL08 board with a
# Garmin-like receiver at the top rate (9765.625 Hz) under the real clock:
# the program runs as a user runs it (dated data files of four buffers, no
# sample dump, standard output to /dev/null) in a scratch folder, and the
# figures are taken from /proc over a window of SECONDS (default 60) that
# starts once the board is streaming. A scripted Enter starts the run and a
# scripted q ends it.
#
#   bench/tracecmd_realtime_cpu.sh [TRACECMD] [SECONDS]
#
# Prints the CPU time used in the window (the simulated board's own work
# included), its share of one core (at most 1 % wanted), the voluntary context
# switches (sleeps that ended) per second, and the data written.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/realtime_cpu.sh"
bin=$(tarlok_cpu_program tracecmd "${1:-$root/build/bin/tracecmd}")
window=${2:-60}
settle=3


scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarlok-tracecmd-cpu-XXXXXX")
cat >"$scratch/cpu.ini" <<'INI'
AtodModelName = TARL08
GpsModelName = Garmin
SamplingRate = 9765.625
OutputFileNaming = YmdHms
OutputFileNbuffers = 4
DisplayDataText = Off
KeypressToRun = On
INI

(cd "$scratch" && exec env TARLOK_SIM=model=TARL08,gps=garmin TARLOK_CLOCK=real \
  TARLOK_KEYS="0:enter,$((settle + window + 2)):q" "$bin" cpu.ini >/dev/null 2>&1) &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$scratch"' EXIT

tarlok_cpu_window "$pid" "$settle" "$window"
status=0
wait "$pid" || status=$?
megabytes=$(du -sm "$scratch" | awk '{ print $1 }')

awk -v cpu="$tarlok_cpu_seconds" -v w="$window" -v s="$tarlok_wakeups" -v rc="$status" -v mb="$megabytes" 'BEGIN {
  printf "tracecmd TARL08 at 9765.625 Hz, real clock, %d s: CPU %.2f s = %.2f %% of one core, %.1f wake-ups/s, %d MB of data files, exit %d\n",
         w, cpu, 100 * cpu / w, s / w, mb, rc
}'
