#!/bin/sh
# Starts (start) or stops (stop) the Wine server that the Windows tests share.
# The Wine clipboard lives in that server, so it must outlive each program.
set -eu
# Wine must not reach for an X display: the tests use its own clipboard.
unset DISPLAY
case "$1" in
start)
    mkdir -p "$WINEPREFIX"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot --init </dev/null >/dev/null 2>&1
    fi
    # Detached from our output, or whoever reads it would wait for the server.
    wineserver -p </dev/null >/dev/null 2>&1
    # The first program with a window also starts Wine's desktop process,
    # which lives on; it must not hold any test's output open.
    wine "$PARVEND_WINDOWS_BIN/clip_empty.exe" </dev/null >/dev/null 2>&1
    ;;
stop)
    wineserver -k || true
    ;;
esac
