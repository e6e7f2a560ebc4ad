# Sourced by the reader benchmarks: runs commands side by side and reports
# medians. Needs $work (a fresh folder), hyperfine and /usr/bin/time. With
# PARVEND_BEFORE naming another build's parvend, the benchmarks run it beside
# this one and report the ratio to it as well.

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The 90th percentile, the nearest rank: how slow one run in ten is.
p90() { sort -g | awk '{ v[NR] = $1 } END { r = int(NR * 0.9 + 0.999999); print v[r < 1 ? 1 : r] }'; }

# Rounds for a large text: its runs are few and long, so a noisy moment
# weighs more on each; with fewer, one series did not agree with the next.
large_rounds() { echo $(($1 > 25 ? $1 : 25)); }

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
# command's mean wall time in ms and, after a space, their 90th percentile,
# one line per command in the order given (awk reads such a line as its
# median). Each
# round runs every command RUNS times, so that a noisy moment of the machine
# falls on all of them alike; their output goes to /dev/null.
side_by_side() {
    local rounds=$1 runs=$2 i
    shift 2
    local n=$#
    for ((i = 1; i <= n; i++)); do : > "$work/times.$i"; done
    for _ in $(seq "$rounds"); do
        # -i: the runs that end at once (no display, no text) fail by design.
        hyperfine -N -i --warmup 1 --runs "$runs" --output=null --export-csv "$work/round.csv" "$@" >/dev/null 2>&1
        for ((i = 1; i <= n; i++)); do
            awk -F, -v row=$((i + 1)) 'NR == row { print $2 * 1000 }' "$work/round.csv" >> "$work/times.$i"
        done
    done
    for ((i = 1; i <= n; i++)); do echo "$(median < "$work/times.$i") $(p90 < "$work/times.$i")"; done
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

# The other build to compare with, as extra arguments for side_by_side
# (none without PARVEND_BEFORE).
before=()
if [[ -n ${PARVEND_BEFORE:-} ]]; then
    [[ -x $PARVEND_BEFORE ]] || { echo "PARVEND_BEFORE=$PARVEND_BEFORE is not an executable" >&2; exit 1; }
    before=("$PARVEND_BEFORE")
fi

# quick_exits NAME [COMMAND...]: for a run that ends at once, parvend's
# median beside each peer's, and the ratios, in the current environment.
quick_exits() {
    local name=$1 i
    shift
    mapfile -t t < <(side_by_side "$rounds" "$runs" "$parvend" "$@" "${before[@]}")
    printf '%-22s parvend %6.2f ms' "$name" "${t[0]%% *}"
    for ((i = 1; i <= $#; i++)); do
        awk -v c="${!i%% *}" -v p="${t[0]}" -v x="${t[$i]}" 'BEGIN { printf "  %s %.2f ms (%.2f)", c, x, p / x }'
    done
    ((${#before[@]})) && awk -v p="${t[0]}" -v b="${t[$(($# + 1))]}" 'BEGIN { printf "  before %.2f ms (%.2f)", b, p / b }'
    echo
}
