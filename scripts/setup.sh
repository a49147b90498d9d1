#!/usr/bin/env bash
# Installs the Debian packages a profile needs, only those that are missing:
#   setup.sh program   what builds and runs the program and the emulator
#                      (`make demo`)
#   setup.sh package   that and what makes the Debian package and the
#                      Windows zip and installer (`make package`,
#                      `make windows-package`)
#   setup.sh [test]    that and everything the tests use: GoogleTest, the
#                      sanitizer and fuzzing compiler, the Windows cross
#                      compiler and Wine, the tools the end-to-end tests run
#                      beside the program (`make test`, `make bench`); the
#                      default
#   setup.sh --list PROFILE   prints the profile's packages, one a line
set -euo pipefail

program_packages=(
  g++ cmake make
  libncurses-dev
  gettext
  libpugixml-dev nlohmann-json3-dev zlib1g-dev libgeographiclib-dev
)
package_packages=(
  "${program_packages[@]}"
  dpkg-dev file
  g++-mingw-w64-x86-64-posix nsis
)
test_packages=(
  "${package_packages[@]}"
  pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  python3
  tmux procps
  picocom
  gpsd-clients gpsbabel geographiclib-tools
  dosfstools fusefat
  librsvg2-bin
  groff-base man-db
  clang libclang-rt-dev clang-format
  wine wine64
  lintian
)

list=false
if [ "${1:-}" = "--list" ]; then
  list=true
  shift
fi
profile=${1:-test}
case $profile in
  program) packages=("${program_packages[@]}") ;;
  package) packages=("${package_packages[@]}") ;;
  test) packages=("${test_packages[@]}") ;;
  *)
    echo "usage: setup.sh [--list] [program|package|test]" >&2
    exit 2
    ;;
esac
if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages ($profile): ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null; then
  SUDO="sudo"
else
  echo "Missing packages (${missing[*]}) and no root rights to install them." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
