#!/usr/bin/env bash
# Every C++ file is formatted as .clang-format describes. Works from a git
# checkout and from an unpacked tarball alike; without clang-format the
# check is left out, with one line saying so.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
    echo "formatting: not checked, clang-format is not installed (Debian package clang-format)"
    exit 0
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z '*.cpp' '*.hpp'
else
    find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.hpp' \) -print0
fi | xargs -0 clang-format --dry-run -Werror
echo "formatting: clean"
