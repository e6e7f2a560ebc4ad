# Sourced by scripts that need an X server of their own: starts Xvfb on a
# display it picks itself, exports DISPLAY, and sets an EXIT trap that stops
# the server and removes $work (which must be set first, to a fresh folder).
# It leaves the Wayland variables unset, so that the X11 clipboard is read.
exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 64x64x24 >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
# shellcheck source=scripts/stop-by-pid.sh
source "$(dirname "${BASH_SOURCE[0]}")/stop-by-pid.sh"
trap 'stop_by_pid "$xvfb_pid"; rm -rf "$work"' EXIT
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
# parvend would choose a Wayland compositor around us over this server.
unset WAYLAND_DISPLAY WAYLAND_SOCKET
