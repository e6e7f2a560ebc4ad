#!/usr/bin/env bash
# parvend against wl-paste and against a transfer-only floor (wayland_floor:
# no round trip after the text, one buffer, one write, no conversion) as
# readers of the same Wayland selection, side by side, on each compositor it
# can start privately: a headless sway, and KWin on a virtual framebuffer
# where kwin_wayland is installed (Debian package kwin-wayland). Each is run
# as "nobody" when this runs as root, and announces the globals its desktop
# does (about 40, with a seat and an output).
#   bench/wayland_vs_wl_paste.sh [BUILD_DIR] [ROUNDS] [RUNS]   (default: build/bench 5 10)
# Build first: cmake --preset bench && cmake --build --preset bench
# PARVEND_BENCH_COMPOSITORS="sway kwin" picks the compositors (default: both).
# For 1 KB, 1 MB and 100 MB of 80-byte CR LF lines, put on the clipboard with
# wl-copy, runs `parvend`, `wl-paste -n` and the floor in alternating rounds
# and prints the median of the round means, the ratios, and the peak
# resident sizes (the largest of three runs) against the size of the text;
# at 100 MB over 25 rounds at least. First, on sway, the runs that end at
# once (no text, no compositor, no display variable) against wl-paste, xclip
# and xsel.
set -euo pipefail

build=$(realpath "${1:-build/bench}")
rounds=${2:-5}
runs=${3:-10}
parvend=$build/parvend
floor=$build/bench/wayland_floor
for exe in "$parvend" "$floor"; do
    [[ -x "$exe" ]] || { echo "missing $exe: build the bench preset first" >&2; exit 1; }
done
for tool in sway wl-copy wl-paste xclip xsel hyperfine /usr/bin/time; do
    command -v "$tool" >/dev/null ||
        { echo "needs $tool (Debian packages sway, wl-clipboard, xclip, xsel, hyperfine, time)" >&2; exit 1; }
done

work=$(mktemp -d)
chmod 755 "$work"
server_pid=
copy_pid=
# wl-copy keeps its text in a copy under /tmp that it removes only when it
# ends by itself: the clipboard is cleared under it first, and it is killed
# only when that did not end it.
stop_copy() {
    if [[ -n $copy_pid ]]; then
        timeout 2 wl-copy --clear 2>/dev/null || true
        for _ in $(seq 40); do
            kill -0 "$copy_pid" 2>/dev/null || break
            sleep 0.05
        done
        kill "$copy_pid" 2>/dev/null || true
        wait "$copy_pid" 2>/dev/null || true
    fi
    copy_pid=
}
# The compositor's script ends it by its pid, with a bound, when it is ended.
stop_server() {
    stop_copy
    if [[ -n $server_pid ]]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    server_pid=
}
trap 'stop_server; rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_SOCKET

# shellcheck source=bench/side_by_side.sh
source "$(dirname "$0")/side_by_side.sh"

# start_compositor NAME: starts it through its script in a fresh runtime
# folder and points XDG_RUNTIME_DIR and WAYLAND_DISPLAY at it.
start_compositor() {
    local runtime=$work/runtime-$1 socket script
    script=$(dirname "$0")/../scripts/private-sway.sh
    [[ $1 == kwin ]] && script=$(dirname "$0")/private-kwin.sh
    mkdir "$runtime"
    "$script" "$runtime" 3>"$work/socket" &
    server_pid=$!
    for _ in $(seq 400); do [[ -s "$work/socket" ]] && break; sleep 0.05; done
    read -r socket _ < "$work/socket" || true
    rm -f "$work/socket"
    [[ -n $socket ]] || return 1
    export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket
}

compositors=${PARVEND_BENCH_COMPOSITORS:-sway kwin}
for compositor in $compositors; do
    if [[ $compositor == kwin ]] && ! command -v kwin_wayland >/dev/null; then
        echo "kwin: left out, kwin_wayland is not installed (Debian package kwin-wayland)"
        continue
    fi
    start_compositor "$compositor" || { echo "$compositor did not start" >&2; exit 1; }
    # Bounded: KWin sends no selection event while the clipboard is empty,
    # and wl-paste waits for one.
    echo "== $compositor: $(WAYLAND_DEBUG=1 timeout 1 wl-paste --list-types 2>&1 | grep -c 'wl_registry@2.global(') globals"
    if [[ $compositor == sway ]]; then
        # The runs that end at once: an empty clipboard, a WAYLAND_DISPLAY
        # that names no socket, and no display variable at all.
        quick_exits "no text" "wl-paste -n"
        (
            export WAYLAND_DISPLAY=no-such-socket
            quick_exits "no compositor" "wl-paste -n"
        )
        (
            unset WAYLAND_DISPLAY
            quick_exits "no display" "wl-paste -n" "xclip -selection clipboard -o" "xsel -ob"
        )
    fi
    printf '%-6s %11s %12s %9s %6s %8s %9s %9s %8s\n' \
        text parvend_ms wl_paste_ms floor_ms ratio p/floor p_rss/txt w_rss/txt p/before
    for item in 1KB:1000 1MB:1000000 100MB:100000000; do
        IFS=: read -r name size <<<"$item"
        make_text "$size" > "$work/text"
        stop_copy
        wl-copy --foreground < "$work/text" &
        copy_pid=$!
        until timeout 1 wl-paste --list-types >/dev/null 2>&1; do sleep 0.02; done
        n=$runs r=$rounds
        ((size >= 100000000)) && n=3 r=$(large_rounds "$rounds")
        mapfile -t t < <(side_by_side "$r" "$n" "$parvend" "wl-paste -n" "$floor" "${before[@]}")
        pr=$(peak_of_3 "$parvend")
        wr=$(peak_of_3 wl-paste -n)
        awk -v name="$name" -v s="$size" -v p="${t[0]}" -v w="${t[1]}" -v f="${t[2]}" -v b="${t[3]:-}" \
            -v pr="$pr" -v wr="$wr" 'BEGIN {
            printf "%-6s %11.2f %12.2f %9.2f %6.2f %8.2f %9.2f %9.2f %8s\n", name, p, w, f, p / w, p / f,
                pr * 1024 / s, wr * 1024 / s, b == "" ? "-" : sprintf("%.2f", p / b) }'
    done
    stop_server
done
