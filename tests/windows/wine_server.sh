#!/bin/sh
# Starts (start) or stops (stop) a Wine server that Windows tests share.
# The Wine clipboard lives in that server, so it must outlive each program.
set -eu
# Wine must not reach for an X display: the tests use its own clipboard.
# Only a caller that gives it a display of its own on purpose
# ($PARVEND_WINE_DISPLAY) has one.
if [ -n "${PARVEND_WINE_DISPLAY:-}" ]; then
    export DISPLAY="$PARVEND_WINE_DISPLAY"
else
    unset DISPLAY
fi
case "$1" in
start)
    mkdir -p "$WINEPREFIX" "${TMPDIR:-/tmp}"
    # The persistent server first, so that the prefix set-up below runs in it
    # rather than in a short-lived server of its own (which would still be
    # there, and refuse a second one, when set-up returns). Detached from our
    # output, or whoever reads that would wait for the server.
    # A server left over from an interrupted run would refuse a new one.
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    wineserver -p </dev/null >/dev/null 2>&1
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot --init </dev/null >/dev/null 2>&1
    fi
    # The first program with a window also starts Wine's desktop process,
    # which lives on; it must not hold any test's output open.
    wine "$PARVEND_WINDOWS_BIN/clip_empty.exe" </dev/null >/dev/null 2>&1
    ;;
stop)
    wineserver -k || true
    ;;
esac
