#!/usr/bin/env bash
# parvend against xclip and against a transfer-only floor (x11_floor: one
# buffer, one write, no copy, no conversion) as readers of the same X11
# clipboard, side by side.
#   bench/x11_vs_xclip.sh [BUILD_DIR] [ROUNDS] [RUNS]   (default: build/bench 5 10)
# Build first: cmake --preset bench && cmake --build --preset bench
# Starts a private Xvfb; for each text (80-byte CR LF lines of 1 KB to 500 MB,
# and 100 MB of blank lines) put on the clipboard with xclip, runs the three
# readers in alternating rounds (fewer runs per round for the large texts).
# Prints the median of the round means, the ratios, parvend's 90th
# percentile against xclip's median, and peak resident sizes (the largest of
# three runs) against the size of the text. From 100 MB on there are at
# least 25 rounds. First, the runs
# that end at once: no owner (no text) and no DISPLAY at all, against xclip,
# xsel and wl-paste.
set -euo pipefail

build=$(realpath "${1:-build/bench}")
rounds=${2:-5}
runs=${3:-10}
parvend=$build/parvend
floor=$build/bench/x11_floor
for exe in "$parvend" "$floor"; do
    [[ -x "$exe" ]] || { echo "missing $exe: build the bench preset first" >&2; exit 1; }
done
for tool in Xvfb xclip xsel wl-paste hyperfine /usr/bin/time; do
    command -v "$tool" >/dev/null ||
        { echo "needs $tool (Debian packages xvfb, xclip, xsel, wl-clipboard, hyperfine, time)" >&2; exit 1; }
done

work=$(mktemp -d)
# shellcheck source=scripts/private-xvfb.sh
source "$(dirname "$0")/../scripts/private-xvfb.sh"
# shellcheck source=bench/side_by_side.sh
source "$(dirname "$0")/side_by_side.sh"

# The runs that end at once. xclip and xsel have no Wayland clipboard, and
# wl-paste no X11 one: each is measured where it applies.
quick_exits "no text" "xclip -selection clipboard -o" "xsel -ob"
(
    unset DISPLAY
    quick_exits "no display" "xclip -selection clipboard -o" "xsel -ob" "wl-paste -n"
)
(
    # A display with no server behind it, held for the while so that none
    # starts there: every local socket is missing, and TCP is tried.
    no_server=$(sh "$own_xvfb" lock $$)
    export DISPLAY=:$no_server
    quick_exits "no server" "xclip -selection clipboard -o" "xsel -ob"
    sh "$own_xvfb" release "$no_server" $$
)
echo
printf '%-12s %10s %10s %10s %8s %8s %8s %8s %8s %8s\n' text parvend_ms xclip_ms floor_ms p/xclip p90/xclip p/floor \
    p_rss/txt x_rss/txt p/before
for item in 1KB:1000 1MB:1000000 10MB:10000000 100MB:100000000 100MB-blank:100000000:blank 500MB:500000000; do
    IFS=: read -r name size kind <<<"$item"
    make_text "$size" "${kind:-lines}" > "$work/text"
    xclip -selection clipboard -i "$work/text" 2>/dev/null
    sleep 0.2
    n=$runs r=$rounds
    ((size >= 100000000)) && n=2 r=$(large_rounds "$rounds")
    mapfile -t t < <(side_by_side "$r" "$n" "$parvend" "xclip -selection clipboard -o" "$floor" "${before[@]}")
    pr=$(peak_of_3 "$parvend")
    xr=$(peak_of_3 xclip -selection clipboard -o)
    awk -v name="$name" -v s="$size" -v p="${t[0]}" -v x="${t[1]}" -v f="${t[2]}" -v b="${t[3]:-}" -v pr="$pr" \
        -v xr="$xr" 'BEGIN {
        split(p, q, " ")
        printf "%-12s %10.2f %10.2f %10.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8s\n", name, p, x, f, p / x, q[2] / x, p / f,
            pr * 1024 / s, xr * 1024 / s, b == "" ? "-" : sprintf("%.2f", p / b) }'
done

