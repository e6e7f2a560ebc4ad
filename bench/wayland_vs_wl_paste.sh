#!/usr/bin/env bash
# parvend against wl-paste as readers of the same Wayland selection, side by
# side, on a private headless sway (run as "nobody" when this runs as root).
#   bench/wayland_vs_wl_paste.sh [BUILD_DIR] [ROUNDS] [RUNS]   (default: build/bench 5 10)
# Build first: cmake --preset bench && cmake --build --preset bench
# For 1 KB, 1 MB and 100 MB of 80-byte CR LF lines, put on the clipboard with
# wl-copy, runs `parvend` and `wl-paste -n` in alternating rounds and prints
# the median of the round means, their ratio, and the peak resident sizes
# (the largest of three runs) against the size of the text; at 100 MB over
# 25 rounds at least. First, the runs
# that end at once (no text, no compositor, no display variable) against
# wl-paste, xclip and xsel.
set -euo pipefail

build=$(realpath "${1:-build/bench}")
rounds=${2:-5}
runs=${3:-10}
parvend=$build/parvend
[[ -x "$parvend" ]] || { echo "missing $parvend: build the bench preset first" >&2; exit 1; }
for tool in sway wl-copy wl-paste xclip xsel hyperfine /usr/bin/time; do
    command -v "$tool" >/dev/null ||
        { echo "needs $tool (Debian packages sway, wl-clipboard, xclip, xsel, hyperfine, time)" >&2; exit 1; }
done

work=$(mktemp -d)
chmod 755 "$work"
runtime=$work/runtime
mkdir "$runtime"
"$(dirname "$0")/../scripts/private-sway.sh" "$runtime" 3>"$work/socket" &
sway_pid=$!
copy_pid=
trap '[[ -n $copy_pid ]] && kill $copy_pid 2>/dev/null; kill $sway_pid 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 400); do [[ -s "$work/socket" ]] && break; sleep 0.05; done
read -r socket _ < "$work/socket" || true
[[ -n $socket ]] || { echo "sway did not start" >&2; exit 1; }
unset DISPLAY WAYLAND_SOCKET
export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket

# shellcheck source=bench/side_by_side.sh
source "$(dirname "$0")/side_by_side.sh"

# The runs that end at once: an empty clipboard, a WAYLAND_DISPLAY that
# names no socket, and no display variable at all.
quick_exits "no text" "wl-paste -n"
(
    export WAYLAND_DISPLAY=no-such-socket
    quick_exits "no compositor" "wl-paste -n"
)
(
    unset WAYLAND_DISPLAY
    quick_exits "no display" "wl-paste -n" "xclip -selection clipboard -o" "xsel -ob"
)
echo
printf '%-6s %11s %12s %6s %9s %9s %8s\n' text parvend_ms wl_paste_ms ratio p_rss/txt w_rss/txt p/before
for item in 1KB:1000 1MB:1000000 100MB:100000000; do
    IFS=: read -r name size <<<"$item"
    make_text "$size" > "$work/text"
    [[ -n $copy_pid ]] && kill "$copy_pid" && wait "$copy_pid" 2>/dev/null || true
    wl-copy --foreground < "$work/text" &
    copy_pid=$!
    until wl-paste --list-types >/dev/null 2>&1; do sleep 0.02; done
    n=$runs r=$rounds
    ((size >= 100000000)) && n=3 r=$(large_rounds "$rounds")
    mapfile -t t < <(side_by_side "$r" "$n" "$parvend" "wl-paste -n" "${before[@]}")
    pr=$(peak_of_3 "$parvend")
    wr=$(peak_of_3 wl-paste -n)
    awk -v name="$name" -v s="$size" -v p="${t[0]}" -v w="${t[1]}" -v b="${t[2]:-}" -v pr="$pr" -v wr="$wr" 'BEGIN {
        printf "%-6s %11.2f %12.2f %6.2f %9.2f %9.2f %8s\n", name, p, w, p / w, pr * 1024 / s, wr * 1024 / s,
            b == "" ? "-" : sprintf("%.2f", p / b) }'
done
