#!/usr/bin/env bash
# Every C++ file of the project is formatted as .clang-format describes. The
# files are found where the project keeps them (src/, tests/, bench/), so the
# check is the same in a git checkout, in an unpacked tarball, inside another
# repository and beside a build folder of any name; without clang-format it
# is left out, with one line saying so.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
    echo "formatting: not checked, clang-format is not installed (Debian package clang-format)"
    exit 0
fi
files=()
while IFS= read -r -d '' file; do
    files+=("$file")
done < <(find src tests bench -type f \( -name '*.cpp' -o -name '*.hpp' \) -print0)
if [[ ${#files[@]} -eq 0 ]]; then
    echo "formatting: no C++ file found under src/, tests/ and bench/" >&2
    exit 1
fi
clang-format --dry-run -Werror "${files[@]}"
echo "formatting: clean (${#files[@]} files)"
