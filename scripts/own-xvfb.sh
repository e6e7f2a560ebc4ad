#!/bin/sh
# An Xvfb on a display that no other X server holds in any way a client
# could reach it: no lock file, no file socket, no abstract name (in this
# network namespace) and no TCP port. The tests, the benchmarks and the demo
# start their servers this way.
#
#   own-xvfb.sh start [XVFB OPTIONS...] 3>LINE
#       takes the display's lock file, then becomes Xvfb (exec), which says
#       the display's number and a line end on descriptor 3 once it is
#       ready. The caller's pid is the server's, and the lock names it.
#   own-xvfb.sh lock PID
#       takes a display's lock file for PID, a test's fake server, and says
#       its number.
#   own-xvfb.sh release N|any PID
#       once that server has ended: removes its lock file and its file
#       socket, and nothing that another server holds; with "any", those
#       of whichever display the lock naming PID is for.
#
# Why not plain -displayfd: with it Xvfb takes no lock and picks the lowest
# number whose abstract name is free, so a server told not to listen there
# lands on :0 beside a desktop's server, unlinks that server's file socket
# to bind its own, and its clients asked for :0 reach the desktop instead.
# Here the number is ours before Xvfb starts, and well above the numbers
# desktops and other tests start from.
set -eu

lock() { echo "/tmp/.X$1-lock"; }
socket() { echo "/tmp/.X11-unix/X$1"; }

# True when nothing holds display N.
unheld() {
    [ ! -e "$(lock "$1")" ] && [ ! -e "$(socket "$1")" ] || return 1
    if grep -q " @$(socket "$1")\$" /proc/net/unix 2>/dev/null; then
        return 1
    fi
    port=$(printf '%04X' $((6000 + $1)))
    ! grep -qs "^ *[0-9]*: [0-9A-F]*:$port " /proc/net/tcp /proc/net/tcp6
}

# Takes the lock of a display that nothing holds, for pid $1; sets n.
take() {
    tries=0
    while :; do
        tries=$((tries + 1))
        if [ $tries -gt 200 ]; then
            echo "own-xvfb: no free display found in 200 tries" >&2
            exit 1
        fi
        # 1000 to 25999: TCP ports below the kernel's ephemeral range.
        n=$((1000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 25000))
        unheld "$n" || continue
        # O_EXCL, as an X server takes it: of two takers one wins. The
        # format is the servers' own, so theirs see that this one is alive.
        if (set -C && printf '%10d\n' "$1" >"$(lock "$n")") 2>/dev/null; then
            break
        fi
    done
    chmod 444 "$(lock "$n")"
}

# Removes display N's lock file and file socket if the lock names PID.
release_one() {
    [ "$(tr -d ' \n' <"$(lock "$1")" 2>/dev/null)" = "$2" ] || return 0
    # The lock was ours while the server ran, so whatever is at its
    # socket's name is what that server left behind.
    if [ -S "$(socket "$1")" ]; then
        rm -f "$(socket "$1")"
    fi
    rm -f "$(lock "$1")"
}

case "${1:-}" in
start)
    shift
    take $$
    exec Xvfb ":$n" -displayfd 3 "$@"
    ;;
lock)
    take "$2"
    echo "$n"
    ;;
release)
    pid=$3
    if [ "$2" = any ]; then
        # A server that never said its number (it was late, or ended before
        # it was ready) still holds the lock taken for it: the one naming it.
        for file in /tmp/.X*-lock; do
            n=${file#/tmp/.X}
            release_one "${n%-lock}" "$pid"
        done
    else
        release_one "$2" "$pid"
    fi
    ;;
*)
    echo "usage: $0 start [XVFB OPTIONS...] 3>LINE | lock PID | release N|any PID" >&2
    exit 2
    ;;
esac
