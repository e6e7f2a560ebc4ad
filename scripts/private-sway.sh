#!/usr/bin/env bash
# Starts a private headless sway without Xwayland in RUNTIME_DIR (an empty
# folder of the caller's), as "nobody" when run as root (sway refuses
# root), says the name of its Wayland socket and sway's pid, and a line end,
# on descriptor 3 once the socket is there, and stays until it is ended, when
# it ends sway by its pid.
# The tests and the Wayland benchmark start their compositor this way.
#   private-sway.sh RUNTIME_DIR 3>SOCKET_LINE
set -euo pipefail
runtime=$1
printf 'xwayland disable\n' > "$runtime/config"
as_user=()
if [[ $(id -u) -eq 0 ]]; then
    chown 65534:65534 "$runtime"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
chmod 700 "$runtime"
env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u SWAYSOCK -u XDG_CONFIG_HOME \
    XDG_RUNTIME_DIR="$runtime" HOME="$runtime" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    "${as_user[@]}" sway -c "$runtime/config" </dev/null >/dev/null 2>&1 3>&- &
sway_pid=$!
# shellcheck source=scripts/stop-by-pid.sh
source "$(dirname "$0")/stop-by-pid.sh"
trap 'stop_by_pid "$sway_pid"' EXIT
trap 'exit 0' TERM INT
for _ in $(seq 400); do
    socket=$(cd "$runtime" && ls -1 2>/dev/null | grep -E '^wayland-[0-9]+$' | head -n 1 || true)
    [[ -n $socket ]] && break
    kill -0 "$sway_pid" 2>/dev/null || exit 1
    sleep 0.05
done
[[ -n ${socket:-} ]] || exit 1
printf '%s %s\n' "$socket" "$sway_pid" >&3
exec 3>&-
wait "$sway_pid"
