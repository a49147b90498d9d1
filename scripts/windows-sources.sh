#!/usr/bin/env bash
# The sources of the libraries the Windows build compiles itself (Debian has
# no mingw builds of them): pugixml, nlohmann-json, zlib and GeographicLib,
# fetched from Debian's source archive into the Windows build tree, each
# file checked against the checksums its .dsc lists, then unpacked. Nothing
# outside DIR changes (apt works on lists of its own there). Done once for
# a list of packages; a second run finds them, a longer list fetches again.
#   windows-sources.sh DIR     DIR/debian-sources/pugixml, .../nlohmann-json3,
#                              .../zlib, .../geographiclib
set -euo pipefail

dir=$(realpath -m "${1:?usage: windows-sources.sh BUILD-DIR}")/debian-sources
packages=(pugixml nlohmann-json3 zlib geographiclib)
[ -f "$dir/unpacked" ] && [ "$(cat "$dir/unpacked")" = "${packages[*]}" ] && exit 0
mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/download"
echo "deb-src http://deb.debian.org/debian bookworm main" > "$dir/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache" -o APT::Sandbox::User=root -qq)
echo "Fetching the sources of ${packages[*]} for the Windows build"
apt-get "${apt_options[@]}" update
(cd "$dir/download" && apt-get "${apt_options[@]}" source --download-only "${packages[@]}")

for package in "${packages[@]}"; do
  dsc=$(ls "$dir/download/${package}"_*.dsc)
  # The .dsc's "Checksums-Sha256:" lines: " HASH SIZE NAME".
  awk '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0} on && NF == 3 {print $1 "  " $3}' "$dsc" \
    > "$dir/download/$package.sha256"
  [ -s "$dir/download/$package.sha256" ] || { echo "no checksums in $dsc" >&2; exit 1; }
  (cd "$dir/download" && sha256sum --quiet -c "$package.sha256")
  rm -rf "${dir:?}/$package"
  mkdir -p "$dir/$package"
  tar -xf "$(ls "$dir/download/${package}"_*.orig.tar.*)" -C "$dir/$package" --strip-components=1
done
echo "${packages[*]}" > "$dir/unpacked"
