#!/usr/bin/env bash
# parvend against xclip as readers of the same X11 clipboard, side by side.
#   bench/x11_vs_xclip.sh [PARVEND] [ROUNDS] [RUNS]
# Starts a private Xvfb, puts 1 KB, 1 MB and 100 MB of 80-byte CR LF lines on
# the clipboard with xclip, and runs `parvend > /dev/null` and
# `xclip -selection clipboard -o > /dev/null` with hyperfine in alternating
# rounds (ROUNDS rounds of RUNS runs each). Prints the median of the round
# means of each, their ratio, and the peak resident size of each (the largest
# of three runs under /usr/bin/time) against the size of the text.
set -euo pipefail

parvend=${1:-build/linux/parvend}
rounds=${2:-5}
runs=${3:-10}
for tool in Xvfb xclip hyperfine /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "needs $tool (Debian packages xvfb, xclip, hyperfine, time)" >&2; exit 1; }
done

work=$(mktemp -d)
# shellcheck source=scripts/private-xvfb.sh
source "$(dirname "$0")/../scripts/private-xvfb.sh"

line=$(printf '%078d' 0 | tr 0 x)
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Peak resident KiB of one run.
peak() { /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null && cat "$work/rss"; }

printf '%-6s %11s %11s %6s %12s %12s %9s %9s\n' size parvend_ms xclip_ms ratio parvend_kib xclip_kib \
    p_rss/txt x_rss/txt
for size in 1000 1000000 100000000; do
    (yes "$line"$'\r' || true) | head -c "$size" > "$work/text"
    xclip -selection clipboard -i "$work/text" 2>/dev/null
    sleep 0.2
    : > "$work/parvend" && : > "$work/xclip"
    # Alternation: short rounds of both, so that a noisy moment of the
    # machine falls on both alike; the median over rounds is reported.
    for _ in $(seq "$rounds"); do
        hyperfine -N --warmup 1 --runs "$runs" --output=null --export-csv "$work/round.csv" \
            "$parvend" "xclip -selection clipboard -o" >/dev/null 2>&1
        awk -F, 'NR == 2 { print $2 * 1000 }' "$work/round.csv" >> "$work/parvend"
        awk -F, 'NR == 3 { print $2 * 1000 }' "$work/round.csv" >> "$work/xclip"
    done
    p=$(median < "$work/parvend")
    x=$(median < "$work/xclip")
    pr=0 xr=0
    for _ in 1 2 3; do
        r=$(peak "$parvend"); ((r > pr)) && pr=$r
        r=$(peak xclip -selection clipboard -o); ((r > xr)) && xr=$r
    done
    awk -v s="$size" -v p="$p" -v x="$x" -v pr="$pr" -v xr="$xr" 'BEGIN {
        printf "%-6s %11.2f %11.2f %6.2f %12d %12d %9.2f %9.2f\n",
            (s >= 1e8 ? "100MB" : s >= 1e6 ? "1MB" : "1KB"), p, x, p / x, pr, xr, pr * 1024 / s, xr * 1024 / s }'
done
