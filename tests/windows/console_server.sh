#!/bin/sh
# Starts (start) or stops (stop) what the console tests share: a private
# Xvfb, and a Wine server with a prefix of its own whose every process,
# from the first on, has that display. Wine gives a console a screen buffer
# only then. $CONSOLE_STATE is the folder that holds the server's pid and
# display number between the two.
set -eu
case "$1" in
start)
    mkdir -p "$CONSOLE_STATE"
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
    PARVEND_WINE_DISPLAY=:$(cat "$CONSOLE_STATE/display") sh "$(dirname "$0")/wine_server.sh" start
    ;;
stop)
    sh "$(dirname "$0")/wine_server.sh" stop
    if [ -f "$CONSOLE_STATE/xvfb.pid" ]; then
        kill "$(cat "$CONSOLE_STATE/xvfb.pid")" 2>/dev/null || true
        rm -f "$CONSOLE_STATE/xvfb.pid"
    fi
    ;;
esac
