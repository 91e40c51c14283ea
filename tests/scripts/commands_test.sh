#!/usr/bin/env bash
# Tests of the command lines of scripts/demo, scripts/test and scripts/fuzz:
# "-h" and "--help" print the usage and do nothing else, a bad SECONDS or
# TARLOK_JOBS is refused before anything starts, and scripts/demo builds with
# TARLOK_JOBS jobs and says the first build takes about a minute only when it
# builds tracecmd for the first time. The scripts run from a copy, with stand-ins for every
# program they could start (cmake, apt-get, ...) that write down each call,
# and tracecmd a stand-in that does nothing; nothing is built or installed.
set -u
scripts=$(cd "${1:?usage: commands_test.sh SCRIPTS_DIR}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tarlok-commands-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

root=$work/root
mkdir -p "$root" "$work/bin"
cp -r "$scripts" "$root/scripts"
calls=$work/calls
# Every program a script could start writes its name and arguments down.
# The package query finds everything installed; a build of tracecmd makes
# it.
for program in cmake ctest ninja apt-get sudo dpkg-query clang clang++ g++; do
  cat >"$work/bin/$program" <<END
#!/usr/bin/env bash
echo "$program \$*" >>"$calls"
case "$program \$*" in
  dpkg-query*) printf 'install ok installed' ;;
  "cmake --build build --target tracecmd"*)
    mkdir -p build/bin && printf '#!/bin/sh\nexit 0\n' >build/bin/tracecmd && chmod +x build/bin/tracecmd ;;
esac
exit 0
END
  chmod +x "$work/bin/$program"
done
export PATH="$work/bin:$PATH"
# The runs' job count is their own (scripts/test may run this with its own).
unset TARLOK_JOBS

# run SCRIPT ARGS...: sets out, err and status, and the calls made.
run() {
  rm -f "$calls"
  out=$(cd "$work" && "$root/scripts/$1" "${@:2}" 2>"$work/err")
  status=$?
  err=$(cat "$work/err")
  made=$(cat "$calls" 2>/dev/null)
}

# --- the help of each script: the usage on standard output, nothing else ---
for script in demo test fuzz; do
  for flag in -h --help; do
    case="$script $flag"
    before=$(cd "$root" && find . | sort)
    run "$script" $flag
    [ "$status" -eq 0 ] || fail "$case: exit status $status"
    [[ $(head -n 1 <<<"$out") =~ ^Usage:\ .*scripts/$script ]] || fail "$case: the first line is not the usage:"$'\n'"$out"
    grep -qF -- "-h, --help" <<<"$out" || fail "$case: no line on the help flags:"$'\n'"$out"
    [ -z "$err" ] || fail "$case: standard error: $err"
    [ -z "$made" ] || fail "$case: started: $made"
    [ "$(cd "$root" && find . | sort)" = "$before" ] || fail "$case: files changed"
  done
done
case="fuzz help among the targets"
run fuzz 5 nmea --help
[ "$status" -eq 0 ] && [ -z "$made" ] || fail "$case: exit status $status, started: $made"
case="fuzz: a libFuzzer flag after --"
run fuzz 0 nmea -- -help=1 -h
grep -q "^cmake " <<<"$made" || fail "$case: the fuzz build did not start"

# --- an argument scripts/demo and scripts/test do not take ---
for script in demo test; do
  case="$script help"
  run "$script" help
  [ "$status" -eq 2 ] || fail "$case: exit status $status"
  grep -qF "scripts/$script: takes no arguments (\"help\" given" <<<"$err" || fail "$case: standard error: $err"
  [ -z "$made" ] || fail "$case: started: $made"
done

# --- a bad SECONDS or TARLOK_JOBS: refused at once, by name ---
case="fuzz 5s"
run fuzz 5s nmea
[ "$status" -eq 2 ] || fail "$case: exit status $status"
grep -qF 'scripts/fuzz: SECONDS must be a whole number of seconds ("5s" given' <<<"$err" || fail "$case: standard error: $err"
[ -z "$made" ] || fail "$case: started: $made"
for script in demo test fuzz; do
  for jobs in abc 0 -2 "3 4"; do
    case="TARLOK_JOBS=$jobs $script"
    TARLOK_JOBS=$jobs run "$script"
    [ "$status" -eq 2 ] || fail "$case: exit status $status"
    grep -qF "scripts/$script: TARLOK_JOBS must be a whole number of jobs from 1 up (\"$jobs\" given)" <<<"$err" ||
      fail "$case: standard error: $err"
    [ -z "$made" ] || fail "$case: started: $made"
  done
done

# --- scripts/demo's build: the minute is named for the first build only ---
mkdir -p "$root/build"
: >"$root/build/build.ninja"
first="building tracecmd (the first build takes about a minute) ..."
for case in "demo, first build" "demo, built before"; do
  run demo
  if [ "$case" = "demo, first build" ]; then
    grep -qxF -- "$first" <<<"$out" || fail "$case: no line \"$first\" in:"$'\n'"$out"
  else
    ! grep -qF -- "$first" <<<"$out" || fail "$case: the first build told again:"$'\n'"$out"
  fi
  # Brought up to date either way, and run.
  grep -qxF "cmake --build build --target tracecmd -j $(nproc)" <<<"$made" || fail "$case: not built: $made"
  [ -d "$root/demo-out" ] && [ "$status" -eq 0 ] || fail "$case: no run (exit status $status):"$'\n'"$out"
done
# With as many jobs as TARLOK_JOBS says, as the tests build.
case="TARLOK_JOBS=3 demo"
TARLOK_JOBS=3 run demo
grep -qxF "cmake --build build --target tracecmd -j 3" <<<"$made" || fail "$case: not built with 3 jobs: $made"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
