#!/usr/bin/env bash
# Runs ctest in the Windows build (first argument; the rest go to ctest)
# so that no Wine process fails before its program runs:
# - under one Wine server for the whole run. Debian's wineserver ends at
#   once (-p0) whenever no Wine process of the prefix is left; a test process
#   that starts while it shuts down between two cases connects to a dying
#   server and fails within milliseconds ("wine client error: recvmsg:
#   Connection reset by peer"). A persistent server (-p) stays until this
#   script ends it (-k), also when ctest fails or is interrupted.
# - with the address layout fixed (setarch -R). Debian's Wine comes without
#   its preloader, which would keep the addresses Wine needs free of the
#   randomly placed mappings; now and then (one start in several thousand)
#   a process fails at once, silent under WINEDEBUG=-all ("failed to map
#   the shared user data"). Every process ctest starts inherits the layout.
set -uo pipefail
build=${1:?usage: wine-ctest.sh WINDOWS_BUILD [CTEST_ARGUMENTS...]}
shift
cd "$build" || exit 1
export WINEDEBUG=-all WINEPREFIX=$PWD/wineprefix
fixed=(setarch -R)
if ! setarch -R true 2>/dev/null; then
  echo "wine-ctest: this system does not let setarch -R fix the address layout;" \
    "a Wine process may now and then fail at once" >&2
  fixed=()
fi

# A server left by an interrupted run would keep -w below waiting forever.
wineserver -k 2>/dev/null
wineserver -w
# The prefix made (or updated) and its session ended before the server
# that serves the suite starts.
"${fixed[@]}" wineboot --init && wineserver -w || exit 1
# The tests that need a prefix of their own (the COM port's, the installer's,
# the program's end to end) start from a copy of this one, made once,
# instead of each setting one up (some 20 seconds of Wine at full load).
for own in wineprefix-com wineprefix-setup wineprefix-e2e; do
  if [ ! -e "$own/system.reg" ]; then
    rm -rf "$own" && cp -a wineprefix "$own" || exit 1
  fi
done
stop() {
  wineserver -k 2>/dev/null
  wineserver -w
}
trap stop EXIT
trap 'exit 130' INT TERM
# The server and the session's system processes (started by wineboot) live
# on in the background, their output led nowhere: none may hold the output
# of a later process open.
wineserver -p </dev/null >/dev/null 2>&1 || exit 1
"${fixed[@]}" wineboot --init </dev/null >/dev/null 2>&1 || exit 1
"${fixed[@]}" ctest "$@"
