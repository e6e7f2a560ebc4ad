#!/usr/bin/env bash
# parvend.exe under Wine against the floor (bench/wine_floor.cpp: the same
# clipboard work, its bytes written with WriteFile in 1 MiB blocks), on 10 MB
# and 100 MB of 80-byte CR LF lines, writing to a file, to NUL, to a Linux
# pipe (as in `wine parvend.exe | grep`), and at 10 MB to a pipe made by
# Windows' CreatePipe (as in a Windows pipeline), which Wine carries through
# its server on every write.
# The runs alternate; each figure is the median of ROUNDS runs of the
# program's own lifetime (Wine's start-up of the runner left out).
#   bench/wine_streams.sh [BUILD_DIR] [ROUNDS]     (default: build/windows 11)
# Build first: cmake --preset windows && cmake --build --preset windows
set -euo pipefail
build=$(realpath "${1:-build/windows}")
rounds=${2:-11}
bin=$build/tests/windows
for exe in "$build/parvend.exe" "$bin/runner.exe" "$bin/clip_put.exe" "$bin/wine_floor.exe"; do
    [[ -f "$exe" ]] || { echo "missing $exe: build the windows preset first" >&2; exit 1; }
done
command -v wine >/dev/null || { echo "needs Wine" >&2; exit 1; }

unset DISPLAY
# TMPDIR: Wine's server leaves its folder there.
export WINEPREFIX=$build/bench-wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= LC_ALL=C.UTF-8 \
    TMPDIR=$build/bench-wine-tmp
mkdir -p "$TMPDIR"
work=$(mktemp -d)
# The Wine server the tests start, the same way.
server=$(dirname "$0")/../tests/windows/wine_server.sh
PARVEND_WINDOWS_BIN=$bin sh "$server" start
trap 'sh "$server" stop >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

winpath() { printf 'Z:%s' "${1//\//\\}"; }

# One run: prints the program's lifetime in ms.
run() { # PROGRAM STREAM
    local options=()
    case $2 in
    file) options=(--stdout "$(winpath "$work/out")") ;;
    nul) options=(--stdout NUL) ;;
    pipe) options=(--stdout -) ;;
    wine-pipe) ;;
    esac
    wine "$bin/runner.exe" "${options[@]}" "$(winpath "$1")" 2>"$work/err" | cat >/dev/null
    grep -q 'exit code 0x00000000' "$work/err" || { echo "run failed: $(cat "$work/err")" >&2; exit 1; }
    grep -o 'elapsed [0-9]*' "$work/err" | cut -d' ' -f2
}

# shellcheck source=bench/side_by_side.sh
source "$(dirname "$0")/side_by_side.sh" # median, and PARVEND_BEFORE

# With PARVEND_BEFORE naming another build's parvend.exe, it runs beside
# this one too, and the ratio to it is shown.
if ((${#before[@]})); then
    printf '| text | stream | parvend.exe | floor | ratio | before | p/before |\n|---|---|---|---|---|---|---|\n'
else
    printf '| text | stream | parvend.exe | floor | ratio |\n|---|---|---|---|---|\n'
fi
for mb in 10 100; do
    (yes "$(printf '%078d' 0 | tr 0 x)"$'\r' || true) | head -c $((mb * 1000 * 1000)) > "$work/input"
    wine "$bin/clip_put.exe" text "$(winpath "$work/input")"
    streams=(file nul pipe)
    [[ $mb -le 10 ]] && streams+=(wine-pipe)
    for stream in "${streams[@]}"; do
        : > "$work/parvend" && : > "$work/floor" && : > "$work/before"
        for _ in $(seq "$rounds"); do
            run "$build/parvend.exe" "$stream" >> "$work/parvend"
            run "$bin/wine_floor.exe" "$stream" >> "$work/floor"
            ((${#before[@]})) && run "${before[0]}" "$stream" >> "$work/before"
        done
        p=$(median < "$work/parvend") f=$(median < "$work/floor")
        printf '| %s MB | %s | %s ms | %s ms | %s |' "$mb" "$stream" "$p" "$f" "$(awk -v p="$p" -v f="$f" 'BEGIN { printf "%.2f", p / (f ? f : 1) }')"
        if ((${#before[@]})); then
            b=$(median < "$work/before")
            printf ' %s ms | %s |' "$b" "$(awk -v p="$p" -v b="$b" 'BEGIN { printf "%.2f", p / (b ? b : 1) }')"
        fi
        echo
    done
done
