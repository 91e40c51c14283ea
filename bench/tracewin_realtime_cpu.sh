#!/usr/bin/env bash
# CPU use and wake-ups of tracewin showing and recording a simulated TARL08
# board with a Garmin-like receiver at the top rate (9765.625 Hz) under the
# real clock, offscreen (QT_QPA_PLATFORM=offscreen, a 1024 x 768 screen): the
# program runs unattended as a user runs it (nine traces shown, the most a
# settings file may ask for; dated data files of four buffers) in a scratch
# folder, and the figures are taken from /proc over a window of SECONDS
# (default 60) that starts once the board is streaming. The program is ended
# with SIGTERM after the window.
#
#   bench/tracewin_realtime_cpu.sh [TRACEWIN] [SECONDS]
#
# Prints the CPU time used in the window (the simulated board's own work
# included), its share of one core (at most 5 % wanted), the voluntary context
# switches (sleeps that ended) per second, and the data written.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/bench/realtime_cpu.sh"
bin=$(tarlok_cpu_program tracewin "${1:-$root/build/bin/tracewin}")
window=${2:-60}
settle=5


scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarlok-tracewin-cpu-XXXXXX")
mkdir -m 700 "$scratch/run"
cat >"$scratch/screen.json" <<'JSON'
{"screens":[{"name":"s0","x":0,"y":0,"width":1024,"height":768,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]}
JSON
cat >"$scratch/cpu.ini" <<'INI'
AtodModelName = TARL08
GpsModelName = Garmin
SamplingRate = 9765.625
OutputFileNaming = YmdHms
OutputFileNbuffers = 4
DisplayInfo = Off
KeypressToRun = Off
DisplayNtraces = 9
INI

(cd "$scratch" && exec env TARLOK_SIM=model=TARL08,gps=garmin TARLOK_CLOCK=real TARLOK_DIALOGS=log \
  QT_QPA_PLATFORM="offscreen:configfile=$scratch/screen.json" XDG_RUNTIME_DIR="$scratch/run" \
  "$bin" cpu.ini >/dev/null 2>&1) &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$scratch"' EXIT

tarlok_cpu_window "$pid" "$settle" "$window"
alive=yes
kill -0 "$pid" 2>/dev/null || alive=no
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
megabytes=$(du -sm "$scratch" | awk '{ print $1 }')
traces=$(grep -c "Starting acquisition" "$scratch/Wavix.log" || true)

awk -v cpu="$tarlok_cpu_seconds" -v w="$window" -v s="$tarlok_wakeups" -v mb="$megabytes" -v alive="$alive" -v runs="$traces" 'BEGIN {
  printf "tracewin TARL08 at 9765.625 Hz, 9 traces offscreen, real clock, %d s: CPU %.2f s = %.2f %% of one core, %.1f wake-ups/s, %d MB of data files, runs started %d, still running at the end: %s\n",
         w, cpu, 100 * cpu / w, s / w, mb, runs, alive
}'
