# TARLOK_JOBS: how many jobs build and test at once in scripts/demo,
# scripts/test and scripts/fuzz (default: one per core). Sourced.

# tarlok_check_jobs SCRIPT: a TARLOK_JOBS that is set and not empty must be a
# whole number from 1 up; any other value is refused on standard error, with
# status 2, before anything is installed or built.
tarlok_check_jobs() {
  [ -z "${TARLOK_JOBS:-}" ] || [[ $TARLOK_JOBS =~ ^[1-9][0-9]*$ ]] && return 0
  echo "$1: TARLOK_JOBS must be a whole number of jobs from 1 up (\"$TARLOK_JOBS\" given)" >&2
  exit 2
}

# tarlok_jobs: prints the number of jobs, TARLOK_JOBS or one per core.
tarlok_jobs() {
  echo "${TARLOK_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}
