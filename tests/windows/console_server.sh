#!/bin/sh
# Starts (start) or stops (stop) what the console tests share: a private
# Xvfb, and a Wine server with a prefix of its own whose every process,
# from the first on, has that display. Wine gives a console a screen buffer
# only then. $CONSOLE_STATE is the folder that holds the server's pid and
# display number between the two.
set -eu
case "$1" in
start)
    mkdir -p "$CONSOLE_STATE" "$WINEPREFIX"
    # A server left over from an interrupted run would refuse a new one.
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    if [ -f "$CONSOLE_STATE/xvfb.pid" ]; then
        kill "$(cat "$CONSOLE_STATE/xvfb.pid")" 2>/dev/null || true
    fi
    : > "$CONSOLE_STATE/display"
    # Detached from our output, or CTest would wait for the server to end.
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$CONSOLE_STATE/display" </dev/null >/dev/null 2>&1 &
    echo $! > "$CONSOLE_STATE/xvfb.pid"
    tries=0
    while [ ! -s "$CONSOLE_STATE/display" ]; do
        tries=$((tries + 1))
        if [ $tries -gt 400 ]; then
            echo "Xvfb did not start"
            exit 1
        fi
        sleep 0.05
    done
    DISPLAY=:$(cat "$CONSOLE_STATE/display")
    export DISPLAY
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
    if [ -f "$CONSOLE_STATE/xvfb.pid" ]; then
        kill "$(cat "$CONSOLE_STATE/xvfb.pid")" 2>/dev/null || true
        rm -f "$CONSOLE_STATE/xvfb.pid"
    fi
    ;;
esac
