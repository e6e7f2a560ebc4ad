# Sourced by the scripts that start a server of their own. stop_by_pid PID
# ends that child: SIGTERM, a grace of two seconds (a server can miss a
# SIGTERM that comes just before it sleeps, and a frozen one never acts on
# it), then SIGKILL, said on standard error; and waits for it.
stop_by_pid() {
    kill "$1" 2>/dev/null || return 0
    for _ in $(seq 40); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.05
    done
    if kill -KILL "$1" 2>/dev/null; then
        echo "note: pid $1 did not end within 2 s of SIGTERM: killed" >&2
    fi
    wait "$1" 2>/dev/null || true
}
