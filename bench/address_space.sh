#!/usr/bin/env bash
# The least address space each reader needs for a large text: parvend and
# xclip on a private Xvfb, parvend and wl-paste on a private sway, each run
# under `prlimit --as` at a ratio of the text's size, from the lowest ratio
# up, until the text reads whole. A reader's own libraries and stack count
# against the limit too, so a ratio near 1.0 needs the text held once.
#   bench/address_space.sh [PARVEND] [SIZES_MB]   (default: build/linux/parvend "100 1000")
set -euo pipefail

parvend=$(realpath "${1:-build/linux/parvend}")
sizes=${2:-100 1000}
ratios="1.02 1.03 1.05 1.07 1.10 1.15 1.20 1.30 1.50 2.00"
for tool in Xvfb xclip wl-copy wl-paste prlimit; do
    command -v "$tool" >/dev/null ||
        { echo "needs $tool (Debian packages xvfb, xclip, wl-clipboard, util-linux)" >&2; exit 1; }
done

# Each clipboard in a process of its own, each with its own server and exit trap.
if [[ -z ${ADDRESS_SPACE_PART:-} ]]; then
    printf '%-10s %-8s %-12s %-12s\n' clipboard size parvend peer
    ADDRESS_SPACE_PART=x11 "$0" "$parvend" "$sizes"
    if command -v sway >/dev/null; then
        ADDRESS_SPACE_PART=wayland "$0" "$parvend" "$sizes"
    else
        echo "Wayland left out: no sway (Debian package sway)"
    fi
    exit 0
fi

work=$(mktemp -d)
chmod 755 "$work"

# The lowest ratio at which the reader writes exactly $work/text, in
# $least. The text is put on the clipboard anew before each try: an xclip
# whose reader died in the middle of an INCR transfer serves nobody after
# it. (Not run in a subshell, so that the owner it starts is known here.)
least_ratio() {
    local bytes=$1; shift
    local ratio limit
    for ratio in $ratios; do
        own_text
        limit=$(awk -v b="$bytes" -v r="$ratio" 'BEGIN { printf "%d", b * r }')
        if timeout 20 prlimit --as="$limit" "$@" >"$work/out" 2>/dev/null && cmp -s "$work/out" "$work/text"; then
            least=$ratio
            return
        fi
    done
    least="over $ratio"
}

# Lines without CR, so that the output is the text itself.
make_text() {
    { yes "$(printf '%078d' 0)" || true; } | head -c "$1" >"$work/text"
}

if [[ $ADDRESS_SPACE_PART == x11 ]]; then
    # shellcheck source=scripts/private-xvfb.sh
    source "$(dirname "$0")/../scripts/private-xvfb.sh"
    owner=
    own_text() {
        [[ -n $owner ]] && stop_by_pid "$owner"
        xclip -quiet -selection clipboard -i "$work/text" >/dev/null 2>&1 &
        owner=$!
        until xclip -selection clipboard -o -t TARGETS >/dev/null 2>&1; do sleep 0.05; done
    }
    for mb in $sizes; do
        bytes=$((mb * 1000 * 1000))
        make_text "$bytes"
        least_ratio "$bytes" "$parvend"
        p=$least
        least_ratio "$bytes" xclip -selection clipboard -o
        printf '%-10s %-8s %-12s %-12s\n' X11 "${mb}MB" "$p" "xclip $least"
    done
    stop_by_pid "$owner"
    exit 0
fi

runtime=$work/runtime
mkdir "$runtime"
"$(dirname "$0")/../scripts/private-sway.sh" "$runtime" 3>"$work/socket" &
sway_pid=$!
# shellcheck source=scripts/stop-by-pid.sh
source "$(dirname "$0")/../scripts/stop-by-pid.sh"
trap 'stop_by_pid "$sway_pid"; rm -rf "$work"' EXIT
for _ in $(seq 400); do [[ -s "$work/socket" ]] && break; sleep 0.05; done
read -r socket _ <"$work/socket" || true
[[ -n $socket ]] || { echo "sway did not start" >&2; exit 1; }
unset DISPLAY WAYLAND_SOCKET
export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket TMPDIR=$runtime
own_text() { wl-copy -t text/plain <"$work/text"; }
for mb in $sizes; do
    bytes=$((mb * 1000 * 1000))
    make_text "$bytes"
    least_ratio "$bytes" "$parvend"
    p=$least
    least_ratio "$bytes" wl-paste -n
    printf '%-10s %-8s %-12s %-12s\n' Wayland "${mb}MB" "$p" "wl-paste $least"
done
wl-copy --clear
