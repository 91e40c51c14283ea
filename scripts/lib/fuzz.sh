# The fuzz build and its runs, for scripts/fuzz and scripts/test: the
# libFuzzer targets built with clang in a build folder of their own, and each
# run for a while on its corpus and seeds. Sourced after scripts/lib/suite.sh,
# whose counters it adds to: every target that ran without a finding adds one
# to tarlok_passed, every finding or failed step one to tarlok_failed.

# tarlok_fuzz SOURCE-DIR BUILD-DIR SECONDS [TARGET...] [-- LIBFUZZER-FLAG...]
# Runs the targets named (all of them when none is) one after another, each
# for SECONDS (0: until a flag such as -runs=N ends it). Inside BUILD-DIR/fuzz
# are the targets, their corpora (corpus/TARGET, which grow from run to run),
# their findings (findings/TARGET/, the input that broke the target) and the
# folder each runs in (run/TARGET/, with the log of the last run).
tarlok_fuzz() {
  local src=$1 dir=$2 seconds=$3
  shift 3
  local targets=() flags=()
  while [ $# -gt 0 ]; do
    if [ "$1" = "--" ]; then
      shift
      flags=("$@")
      break
    fi
    targets+=("$1")
    shift
  done
  tarlok_build "$src" "$dir" -DTARLOK_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo || return 0
  dir=$(cd "$dir" && pwd)
  [ ${#targets[@]} -gt 0 ] || mapfile -t targets <"$dir/fuzz/targets"

  local target
  for target in "${targets[@]}"; do
    local program="$dir/fuzz/${target}_fuzz" run="$dir/fuzz/run/$target"
    local corpus="$dir/fuzz/corpus/$target" findings="$dir/fuzz/findings/$target"
    if [ ! -x "$program" ]; then
      echo "FAILED: no fuzz target $target (the targets: $(tr '\n' ' ' <"$dir/fuzz/targets"))"
      tarlok_failed=$((tarlok_failed + 1))
      continue
    fi
    mkdir -p "$run" "$corpus" "$findings"
    # The libraries' logs, appended to at every fault of an input, go nowhere.
    local logfile
    for logfile in KVDAT.ERR KvTarlok.err KvTarlokT.err; do ln -sfn /dev/null "$run/$logfile"; done
    local seeds=() seed
    for seed in "$dir/fuzz/seeds/$target" "$src/tests/fixtures/fuzz/$target"; do
      [ -d "$seed" ] && seeds+=("$(cd "$seed" && pwd)")
    done
    local own=()
    read -r -a own <"$dir/fuzz/$target.flags"
    echo "$target: fuzzing$([ "$seconds" -gt 0 ] && echo " for $seconds s")"
    # A smaller quarantine of freed memory and no filling of new blocks: the
    # targets allocate per input, and both cost more than they find here.
    (cd "$run" && ASAN_OPTIONS="quarantine_size_mb=16:max_malloc_fill_size=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
      exec "$program" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
      -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$findings/" "${own[@]}" \
      "${flags[@]}" "$corpus" "${seeds[@]}") >"$run/fuzz.log" 2>&1
    local rc=$? inputs
    inputs=$(sed -n -E 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$run/fuzz.log" | tail -n 1)
    if [ "$rc" -eq 0 ]; then
      echo "$target: ${inputs:-?} inputs, no finding"
      tarlok_passed=$((tarlok_passed + 1))
    else
      # The report: from the sanitizer's or the property's first line on.
      sed -n '/ERROR: \|property broken\|runtime error\|==[0-9]*== /,$p' "$run/fuzz.log" |
        grep -v '^#[0-9]' | head -n 80
      local input
      input=$(sed -n -E 's/.*Test unit written to (.*)$/\1/p' "$run/fuzz.log" | tail -n 1)
      echo "FAILED: fuzz target $target (exit $rc${input:+, input: $input}; log: $run/fuzz.log)"
      tarlok_failed=$((tarlok_failed + 1))
    fi
  done
}
