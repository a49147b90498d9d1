#!/usr/bin/env bash
# Runs every fuzz target of a build for a given time (make fuzz), each on
# its corpus in the build tree with the seeds, and prints the executions
# each reached. A crash leaves its input in the build tree and fails.
# Names after the time (message_catalogue …) run only those targets.
set -euo pipefail

build=${1:?usage: fuzz.sh BUILD_DIR SECONDS}
seconds=${2:-600}
build=$(cd "$build" && pwd)
shift 2 || shift $#

shopt -s nullglob
if [ $# -gt 0 ]; then
  targets=()
  for name in "$@"; do
    [ -x "$build/tests/fuzz/${name}_fuzz" ] || { echo "no fuzz target $name in $build" >&2; exit 1; }
    targets+=("$build/tests/fuzz/${name}_fuzz")
  done
else
  targets=("$build"/tests/fuzz/*_fuzz)
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build (they need clang with libFuzzer)" >&2
  exit 1
fi

status=0
summary=()
for target in "${targets[@]}"; do
  name=$(basename "$target" _fuzz)
  corpus="$build/fuzz-corpus/$name"
  # Options, corpus and seeds as the build wrote them for its test.
  mapfile -t args < <(grep -v '^$' "$build/tests/fuzz/$name.args")
  mkdir -p "$corpus" "$build/fuzz-artifacts"
  log="$build/fuzz-artifacts/$name.log"
  echo "== $name: $seconds s"
  if (cd "$build/fuzz-artifacts" && "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        "${args[@]}") >"$log" 2>&1; then
    result="clean"
  else
    result="FAILED (see $log)"
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  coverage=$(grep -Eo 'cov: [0-9]+' "$log" | tail -1 || true)
  summary+=("$name: ${runs:-?} executions in $seconds s, $coverage, corpus $(ls "$corpus" | wc -l) inputs, $result")
done
echo
printf '%s\n' "${summary[@]}"
exit $status
