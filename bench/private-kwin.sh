#!/usr/bin/env bash
# Starts a private KWin on a virtual framebuffer in RUNTIME_DIR (an empty
# folder of the caller's), as "nobody" when run as root, and says the name of
# its Wayland socket and KWin's pid, and a line end, on descriptor 3 once the
# socket is there; it stays until it is ended, when it ends KWin by its pid.
# The Wayland benchmark starts its KDE compositor this way.
#   bench/private-kwin.sh RUNTIME_DIR 3>SOCKET_LINE
#
# Debian's kwin_wayland carries a file capability (cap_sys_resource), which a
# container that may not grant it refuses to execute at all; a copy without
# the capability runs everywhere, and KWin needs none of it on a virtual
# framebuffer. The copy keeps the name kwin_wayland: KWin loads its own Qt
# platform plugin only into a program of that name.
set -euo pipefail
runtime=$1
kwin=$(command -v kwin_wayland) || { echo "kwin_wayland is not installed (Debian package kwin-wayland)" >&2; exit 1; }
bin=$runtime/bin
mkdir "$bin"
cp "$kwin" "$bin/kwin_wayland"
as_user=()
if [[ $(id -u) -eq 0 ]]; then
    chown -R 65534:65534 "$runtime"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
chmod 700 "$runtime"
chmod 755 "$bin" "$bin/kwin_wayland"
socket="kwin-bench"
env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$runtime" HOME="$runtime" \
    "${as_user[@]}" "$bin/kwin_wayland" --virtual --no-lockscreen --no-global-shortcuts --no-kactivities \
    --socket "$socket" </dev/null >/dev/null 2>&1 3>&- &
kwin_pid=$!
# shellcheck source=scripts/stop-by-pid.sh
source "$(dirname "$0")/../scripts/stop-by-pid.sh"
trap 'stop_by_pid "$kwin_pid"' EXIT
trap 'exit 0' TERM INT
# KWin creates its socket before it serves it: wait until a client gets in.
# On an empty clipboard wl-paste then waits for a selection event that KWin
# never sends, so it is cut off; only a refused connection makes it say
# "Failed to connect".
served() {
    local said
    [[ -S $runtime/$socket ]] || return 1
    said=$(XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$socket timeout 1 wl-paste --list-types 2>&1) || true
    [[ $said != *"connect"* ]]
}
for _ in $(seq 400); do
    served && break
    kill -0 "$kwin_pid" 2>/dev/null || exit 1
    sleep 0.05
done
served || exit 1
printf '%s %s\n' "$socket" "$kwin_pid" >&3
exec 3>&-
wait "$kwin_pid"
