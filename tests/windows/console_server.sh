#!/bin/sh
# Starts (start) or stops (stop) what the console tests share: a private
# Xvfb, and a Wine server with a prefix of its own whose every process,
# from the first on, has that display. Wine gives a console a screen buffer
# only then. $CONSOLE_STATE is the folder that holds the server's pid and
# display number between the two.
set -eu
own_xvfb="$(dirname "$0")/../../scripts/own-xvfb.sh"

# Ends the Xvfb of an earlier start, if any: SIGTERM, a grace of 3 s (a
# server can miss a SIGTERM that comes just before it sleeps), then
# SIGKILL, each said, and its display given back. It is not this shell's
# child, so its end is read from /proc: a zombie has ended.
stop_xvfb() {
    [ -f "$CONSOLE_STATE/xvfb.pid" ] || return 0
    pid=$(cat "$CONSOLE_STATE/xvfb.pid")
    running() { [ -e "/proc/$pid" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$pid/stat" 2>/dev/null; }
    if kill "$pid" 2>/dev/null; then
        tries=0
        while running && [ $tries -lt 60 ]; do
            tries=$((tries + 1))
            sleep 0.05
        done
        if running; then
            echo "console_server: Xvfb (pid $pid) did not end within 3 s of SIGTERM: killed"
            kill -KILL "$pid" 2>/dev/null || true
            tries=0
            while running && [ $tries -lt 100 ]; do
                tries=$((tries + 1))
                sleep 0.05
            done
        fi
    fi
    # One that never said its number still holds the lock taken for it.
    display=$(cat "$CONSOLE_STATE/display" 2>/dev/null || true)
    sh "$own_xvfb" release "${display:-any}" "$pid"
    rm -f "$CONSOLE_STATE/xvfb.pid"
}

case "$1" in
start)
    mkdir -p "$CONSOLE_STATE" "${TMPDIR:-/tmp}"
    stop_xvfb
    : > "$CONSOLE_STATE/display"
    # Detached from our output, or CTest would wait for the server to end.
    sh "$own_xvfb" start -nolisten tcp -screen 0 1024x768x24 3>"$CONSOLE_STATE/display" </dev/null >/dev/null 2>&1 &
    echo $! > "$CONSOLE_STATE/xvfb.pid"
    tries=0
    while [ ! -s "$CONSOLE_STATE/display" ]; do
        tries=$((tries + 1))
        if ! kill -0 "$(cat "$CONSOLE_STATE/xvfb.pid")" 2>/dev/null; then
            echo "Xvfb ended before it was ready (is the Debian package xvfb installed?)"
            exit 1
        fi
        if [ $tries -gt 400 ]; then
            echo "Xvfb is late: not ready within 20 s"
            exit 1
        fi
        sleep 0.05
    done
    PARVEND_WINE_DISPLAY=:$(cat "$CONSOLE_STATE/display") sh "$(dirname "$0")/wine_server.sh" start
    ;;
stop)
    sh "$(dirname "$0")/wine_server.sh" stop
    stop_xvfb
    ;;
esac
