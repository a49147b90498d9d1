#!/usr/bin/env bash
# Runs ctest in the Windows build (first argument; the rest go to ctest)
# under one Wine server for the whole run. Debian's wineserver ends at once
# (-p0) whenever no Wine process of the prefix is left; a test process that
# starts while it shuts down between two cases connects to a dying server
# and fails within milliseconds, before the test program runs ("wine client
# error: recvmsg: Connection reset by peer"). A persistent server (-p) stays
# until this script ends it (-k), also when ctest fails or is interrupted.
set -uo pipefail
build=${1:?usage: wine-ctest.sh WINDOWS_BUILD [CTEST_ARGUMENTS...]}
shift
cd "$build" || exit 1
export WINEDEBUG=-all WINEPREFIX=$PWD/wineprefix

# A server left by an interrupted run would keep -w below waiting forever.
wineserver -k 2>/dev/null
wineserver -w
# The prefix made (or updated) and its session ended before the server
# that serves the suite starts.
wineboot --init && wineserver -w || exit 1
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
wineboot --init </dev/null >/dev/null 2>&1 || exit 1
ctest "$@"
