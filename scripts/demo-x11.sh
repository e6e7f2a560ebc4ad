#!/usr/bin/env bash
# Shows parvend at work on a machine without a desktop: a private X server,
# a sample text with CR LF line ends copied into its clipboard with xclip,
# parvend's output shown byte by byte, and everything cleaned up after.
#   scripts/demo-x11.sh [PARVEND]      (default: build/release/parvend)
set -euo pipefail

parvend=${1:-build/release/parvend}
[[ -x "$parvend" ]] || { echo "build parvend first (see README.md), or name it: $0 PATH" >&2; exit 1; }
for tool in Xvfb xclip od; do
    command -v "$tool" >/dev/null || { echo "needs $tool: scripts/install-deps.sh --demo" >&2; exit 1; }
done

work=$(mktemp -d)
# shellcheck source=scripts/private-xvfb.sh
source "$(dirname "$0")/private-xvfb.sh"
echo "private X server on $DISPLAY"

printf 'first line\r\nsecond line, 100%% sure\r\nthird: caf\xc3\xa9\r\n' > "$work/sample"
xclip -selection clipboard -i "$work/sample" 2>/dev/null
sleep 0.2

echo
echo "on the clipboard (CR LF line ends):"
od -c "$work/sample"
echo
echo "what parvend writes (LF line ends):"
status=0
"$parvend" > "$work/out" || status=$?
od -c "$work/out"
echo
echo "parvend's exit status: $status"
