#!/usr/bin/env bash
# Runs the program in a scratch directory with the sample profile.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
work="$root/$build/demo"
mkdir -p "$work"
cp "$root/examples/kxmodul.ini" "$work/kxmodul.ini"
cd "$work"
echo "kxmodul demo in $work (Alt+X ends the program)"
exec "$root/$build/kxmodul" BRV BRVDaten TextSpeicher
