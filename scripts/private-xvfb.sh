# Sourced by scripts that need an X server of their own: starts Xvfb on a
# display that no other server holds (own-xvfb.sh), exports DISPLAY, and sets
# an EXIT trap that stops the server, gives its display back and removes
# $work (which must be set first, to a fresh folder). It leaves the Wayland
# variables unset, so that the X11 clipboard is read.
own_xvfb="$(dirname "${BASH_SOURCE[0]}")/own-xvfb.sh"
exec 3>"$work/display"
sh "$own_xvfb" start -nolisten tcp -noreset -screen 0 64x64x24 >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
# shellcheck source=scripts/stop-by-pid.sh
source "$(dirname "${BASH_SOURCE[0]}")/stop-by-pid.sh"
trap 'stop_by_pid "$xvfb_pid"; sh "$own_xvfb" release "$(head -n 1 "$work/display" 2>/dev/null | grep . || echo any)" "$xvfb_pid"; rm -rf "$work"' EXIT
for _ in $(seq 200); do
    [[ -s "$work/display" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
if [[ ! -s "$work/display" ]]; then
    if kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "Xvfb is late: not ready within 20 s" >&2
    else
        echo "Xvfb did not start (is the Debian package xvfb installed?)" >&2
    fi
    exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"
# parvend would choose a Wayland compositor around us over this server.
unset WAYLAND_DISPLAY WAYLAND_SOCKET
