# Sourced by the reader benchmarks: runs commands side by side and reports
# medians. Needs $work (a fresh folder), hyperfine and /usr/bin/time.

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Peak resident KiB of one run of the command, its output discarded.
peak() { /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null && cat "$work/rss"; }

# The largest peak of three runs.
peak_of_3() {
    local best=0 r
    for _ in 1 2 3; do
        r=$(peak "$@")
        ((r > best)) && best=$r
    done
    echo "$best"
}

# side_by_side ROUNDS RUNS COMMAND...: the median over ROUNDS of each
# command's mean wall time in ms, one per line, in the order given. Each
# round runs every command RUNS times, so that a noisy moment of the machine
# falls on all of them alike; their output goes to /dev/null.
side_by_side() {
    local rounds=$1 runs=$2 i
    shift 2
    local n=$#
    for ((i = 1; i <= n; i++)); do : > "$work/times.$i"; done
    for _ in $(seq "$rounds"); do
        hyperfine -N --warmup 1 --runs "$runs" --output=null --export-csv "$work/round.csv" "$@" >/dev/null 2>&1
        for ((i = 1; i <= n; i++)); do
            awk -F, -v row=$((i + 1)) 'NR == row { print $2 * 1000 }' "$work/round.csv" >> "$work/times.$i"
        done
    done
    for ((i = 1; i <= n; i++)); do median < "$work/times.$i"; done
}

# The benchmark texts: SIZE bytes of 80-byte CR LF lines, or with "blank"
# of CR LF alone.
make_text() {
    local size=$1 kind=${2:-lines}
    if [[ $kind == blank ]]; then
        (yes $'\r' || true) | head -c "$size"
    else
        (yes "$(printf '%078d' 0 | tr 0 x)"$'\r' || true) | head -c "$size"
    fi
}
