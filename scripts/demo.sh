#!/usr/bin/env bash
# Runs the program against the instrument emulator on a pseudo-terminal, in
# a scratch directory with the sample profile and the files it names. By default
# the program runs in flight-data mode and the emulator streams a short
# flight every 20 seconds and prints a page whenever the program's printer
# comes on-line (Alt+P); other program words (ARGS) run the plain echo
# with a text stream. Alt+X ends the program, and the emulator with it.
set -euo pipefail
build=${1:-build}
shift || true
args=("$@")
[ ${#args[@]} -eq 0 ] && args=(BRV BRVDaten)
root=$(cd "$(dirname "$0")/.." && pwd)
case $build in
  /*) built=$build ;;
  *) built=$root/$build ;;
esac
# KXMODUL_DEMO_DIR: another place for the demo's files (the tests use one).
work=${KXMODUL_DEMO_DIR:-$built/demo}
mkdir -p "$work"
# Every file the example profile names, so each key the banner and the
# README name works here.
for file in kxmodul.ini WP.KXT WP.TXT FLUG.DAT FLUG.NMA; do
  cp -p "$root/examples/$file" "$work/$file"
done
# The stored flight keeps the day it was flown, 12 July 2024 (the date of
# FLUG.NMA's RMC sentences): the profile's IGC-Datum = Datei takes the IGC
# file's date from it. A checkout dates every file to the checkout itself.
touch -d "2024-07-12 12:00:00" "$work/FLUG.DAT"
cd "$work"

emu="$built/tools/instrument-emulator/kxemu"
fifo="$work/emulator.ctl"
rm -f "$fifo" "$work/emulator.log"
flight_mode=false
[ "${args[1]:-}" = "BRVDaten" ] && flight_mode=true
if $flight_mode; then
  "$emu" --log "$work/emulator.log" --control "$fifo" --printer --repeat 0 > "$work/emulator.out" 2>&1 &
else
  "$emu" --log "$work/emulator.log" --control "$fifo" \
    --send "$root/examples/demo-stream.txt" --delay 2000 --repeat 0 --gap 4000 \
    > "$work/emulator.out" 2>&1 &
fi
emu_pid=$!
feeder_pid=""
cleanup() {
  [ -n "$feeder_pid" ] && kill "$feeder_pid" 2>/dev/null
  kill "$emu_pid" 2>/dev/null || true
  wait "$emu_pid" 2>/dev/null || true
}
trap cleanup EXIT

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

if $flight_mode; then
  # The instrument streams a short flight now and then.
  ( sleep 4; while kill -0 "$emu_pid" 2>/dev/null; do echo "flight 12" > "$fifo"; sleep 20; done ) &
  feeder_pid=$!
  cat <<TEXT
kxmodul demo: the instrument emulator plays the instrument on $device.
It streams a short flight every 20 seconds (flight-data records).
Keys:  Alt+D  show the decoded records (off at start)
       R      upload the waypoints of WP.KXT, S the task of kxmodul.ini
       M      read the instrument's memory (shown as hex)
       Q      replay the flight FLUG.NMA to the instrument (Q again stops)
       Alt+S  show the stored flight FLUG.DAT (Esc returns); then Alt+F6
              converts it to FLUG.IGC
       Alt+P  print capture on: the instrument prints a page to the program,
              which shows it and stores it in DRUCK/$(date +%d%m%y)A.txt (then
              B, C ...); Alt+P again ends the capture
       Alt+X  end (or Esc then x)
Starting in 3 seconds ...
TEXT
else
  cat <<TEXT
kxmodul demo: the instrument emulator plays the instrument on $device.
It sends a short text every few seconds; the program shows every byte.
More data:   echo 'pattern 300' > $fifo   (from another terminal)
End:         Alt+X (or Esc then x)
Starting in 3 seconds ...
TEXT
fi
sleep 3
KXMODUL_COM1="$device" "$built/kxmodul" "${args[@]}" || true
echo "Program ended. Emulator log: $work/emulator.log"
