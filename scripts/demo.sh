#!/usr/bin/env bash
# Runs the program against the instrument emulator on a pseudo-terminal, in
# a scratch directory with the sample profile. The emulator sends a short
# text every few seconds; Alt+X ends the program, and the emulator with it.
set -euo pipefail
build=${1:-build}
shift || true
args=("$@")
root=$(cd "$(dirname "$0")/.." && pwd)
work="$root/$build/demo"
mkdir -p "$work"
cp "$root/examples/kxmodul.ini" "$work/kxmodul.ini"
cd "$work"

emu="$root/$build/tools/instrument-emulator/kxemu"
fifo="$work/emulator.ctl"
rm -f "$fifo" "$work/emulator.log"
"$emu" --log "$work/emulator.log" --control "$fifo" \
  --send "$root/examples/demo-stream.txt" --delay 2000 --repeat 0 --gap 4000 \
  > "$work/emulator.out" 2>&1 &
emu_pid=$!
trap 'kill "$emu_pid" 2>/dev/null || true; wait "$emu_pid" 2>/dev/null || true' EXIT

device=""
for _ in $(seq 1 100); do
  device=$(sed -n 's/^device: //p' "$work/emulator.out" 2>/dev/null | head -n1)
  [ -n "$device" ] && break
  sleep 0.05
done
if [ -z "$device" ]; then
  echo "The instrument emulator did not start:" >&2
  cat "$work/emulator.out" >&2
  exit 1
fi

cat <<TEXT
kxmodul demo: the instrument emulator plays the instrument on $device.
It sends a short text every few seconds; the program shows every byte.
More data:   echo 'pattern 300' > $fifo   (from another terminal)
End:         Alt+X (or Esc then x)
Starting in 3 seconds ...
TEXT
sleep 3
KXMODUL_COM1="$device" "$root/$build/kxmodul" "${args[@]}" || true
echo "Program ended. Emulator log: $work/emulator.log"
