#!/bin/sh
# Two clean release builds of parvend.exe, in folders of different names,
# must give the same bytes.
#   reproducible.sh CMAKE SOURCE_DIR TOOLCHAIN_FILE WORK_DIR
set -eu
cmake=$1 source=$2 toolchain=$3 work=$4
rm -rf "$work"
for dir in "$work/one" "$work/second-build"; do
    "$cmake" -S "$source" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DPARVEND_BUILD_TESTS=OFF >/dev/null
    "$cmake" --build "$dir" --target parvend >/dev/null
done
if cmp "$work/one/parvend.exe" "$work/second-build/parvend.exe"; then
    echo "identical: $(wc -c < "$work/one/parvend.exe") bytes"
    rm -rf "$work"
else
    exit 1
fi
