#!/usr/bin/env bash
# `make test`: sets up, builds the three trees (normal, sanitizers, the
# Windows cross build) and runs their suites, and at the end prints how long
# each stage took. A suite leaves the processors idle much of the time (the
# end-to-end tests wait on the line's pace and on a terminal), so the next
# tree is built beside it, below the suite's priority (nice) and with its
# output kept for after the suite: the tests keep the processors whenever
# they want them, and the build takes the rest.
#   make-test.sh BUILD SAN_BUILD WIN_BUILD JOBS TEST_JOBS
# TEST_JOBS: how many tests the Linux suites run at once; the Wine suite,
# whose processes keep a processor busy while Wine starts, runs JOBS.
# The builds are the Makefile's own targets; the variables set on make's
# command line reach them through MAKEFLAGS.
set -uo pipefail
build=${1:?usage: make-test.sh BUILD SAN_BUILD WIN_BUILD JOBS TEST_JOBS}
san_build=${2:?}
win_build=${3:?}
jobs=${4:?}
test_jobs=${5:?}
cd "$(dirname "$0")/.."

status=0
stages=()
started_all=$(date +%s)

# stage NAME COMMAND...: runs it in the foreground and notes its time.
stage() {
  local name=$1 start
  shift
  start=$(date +%s)
  "$@" || {
    status=1
    name="$name (failed)"
  }
  stages+=("$name|$start|$(date +%s)")
}

# beside NAME COMMAND...: starts it in the background, niced, its output
# in a log; joined() waits for it, prints its log, notes its time and
# fails when it failed. A build that fails goes without its suite.
beside_log=""
beside_pid=""
beside_name=""
beside_start=0
beside() {
  beside_name=$1
  shift
  beside_log=$(mktemp "${TMPDIR:-/tmp}/kxmodul-make-test.XXXXXX")
  beside_start=$(date +%s)
  nice -n 10 "$@" >"$beside_log" 2>&1 &
  beside_pid=$!
}
joined() {
  local name=$beside_name ok=0 end
  wait "$beside_pid" || ok=1
  end=$(date +%s)
  beside_pid=""
  echo "== $beside_name, built beside the suite:"
  cat "$beside_log"
  rm -f "$beside_log"
  if [ $ok -ne 0 ]; then
    status=1
    name="$name (failed; its suite not run)"
  fi
  stages+=("$name|$beside_start|$end")
  return $ok
}
suite() {
  (cd "$1" && ctest --output-on-failure -j "$test_jobs")
}
# An interrupted run leaves no build behind it.
trap '[ -n "$beside_pid" ] && kill "$beside_pid" 2>/dev/null' EXIT

stage "setup" bash scripts/setup.sh test
stage "normal build" make --no-print-directory build-tests

if [ $status -eq 0 ]; then
  beside "sanitizer build" make --no-print-directory sanitize
  echo "== the normal build's suite"
  stage "normal suite" suite "$build"
  joined && san_built=true || san_built=false

  beside "Windows build" make --no-print-directory windows
  if $san_built; then
    echo "== the suite again with AddressSanitizer and UndefinedBehaviorSanitizer"
    stage "sanitizer suite" suite "$san_build"
  fi
  if joined; then
    echo "== the Windows build's tests under Wine"
    stage "Windows suite (Wine)" bash scripts/wine-ctest.sh "$win_build" --output-on-failure -j "$jobs"
  fi
fi

echo "== time of each stage (seconds from the start; a build beside a suite overlaps it)"
for entry in "${stages[@]}"; do
  IFS='|' read -r name start end <<<"$entry"
  printf '%-44s %5d s   (%d to %d)\n' "$name" $((end - start)) $((start - started_all)) $((end - started_all))
done
printf '%-44s %5d s\n' "make test" $(($(date +%s) - started_all))
exit $status
