#!/bin/sh
# Builds the Windows zip of this build and checks that it holds exactly
# parvend.exe (stripped, and byte for byte the reproducible build's),
# README.md and LICENSE.
#   check_zip.sh BUILD_DIR VERSION OBJDUMP
set -eu
build=$1 version=$2 objdump=$3
cd "$build"
rm -rf packages
cpack -G ZIP >/dev/null
zip=packages/parvend-${version}-win32.zip
[ -f "$zip" ] || { echo "no $zip"; exit 1; }
files=$(cmake -E tar tf "$zip" | sort)
expected=$(printf '%s\n' LICENSE README.md parvend.exe | sort)
if [ "$files" != "$expected" ]; then
    echo "files differ:"; printf '%s\n' "$files"; exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$build/$zip")
if "$objdump" -h "$work/parvend.exe" | grep -q '\.debug_'; then
    echo "parvend.exe in the zip is not stripped"; exit 1
fi
if ! cmp "$work/parvend.exe" "$build/parvend.exe"; then
    echo "parvend.exe in the zip is not the executable that was built"; exit 1
fi
echo "$zip: $(printf '%s ' $files)"
