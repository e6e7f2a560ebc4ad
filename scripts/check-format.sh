#!/usr/bin/env bash
# Every C++ file is formatted as .clang-format describes.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run -Werror
echo "formatting: clean"
