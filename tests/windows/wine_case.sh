#!/bin/bash
# One Windows test: prepares the clipboard, runs parvend.exe ($PARVEND_EXE)
# under Wine through runner.exe, and compares its exact stdout bytes and its
# full exit code.
#   wine_case.sh SETUP INPUT EXPECTED CODE [RUNNER_OPTIONS...] [-- ARGS...]
# SETUP is text, unicode (INPUT put as CF_TEXT or CF_UNICODETEXT), lines
# (INPUT 80-byte CR LF lines as CF_TEXT, EXPECTED ignored), lines-nul (the
# same, then "after", a NUL and as many lines again) or empty (clipboard emptied). INPUT and EXPECTED are printf %b strings; EXPECTED "@no-text@" is
# the code page 932 message ($PARVEND_NO_TEXT_MESSAGE) with CR LF line ends.
# With --hold the program must end within 1.5 s of its start, and when it
# gets the text, Wine's trace of the clipboard must show that its first try
# found the clipboard held: more than one open. With --closed-stdout its
# complaint must be the one line that names the broken pipe.
set -euo pipefail
# Wine must not reach for an X display: the tests use its own clipboard.
unset DISPLAY

setup=$1 input=$2 expected=$3 code=$4
shift 4
runner_options=()
while [[ $# -gt 0 && "$1" != "--" ]]; do
    runner_options+=("$1")
    shift
done
[[ $# -gt 0 ]] && shift

bin=$PARVEND_WINDOWS_BIN
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wine takes its ANSI code page from the locale: en-US gives 1252.
wine() { env LC_ALL=en_US.UTF-8 wine "$@"; }

winpath() { printf 'Z:%s' "${1//\//\\}"; }

if [[ "$setup" == lines || "$setup" == lines-nul ]]; then
    # INPUT is a count of 80-byte CR LF lines; text mode gives them back as
    # they were. With lines-nul a NUL and more lines follow, never written.
    (yes "$(printf '%078d' 0 | tr 0 x)"$'\r' || true) | head -n "$input" > "$work/input"
    cp "$work/input" "$work/expected"
    if [[ "$setup" == lines-nul ]]; then
        printf 'after\0' >> "$work/input" && printf 'after' >> "$work/expected"
        cat "$work/expected" >> "$work/input"
    fi
    setup=text
else
    printf '%b' "$input" > "$work/input"
    if [[ "$expected" == "@no-text@" ]]; then
        LC_ALL=C sed 's/$/\r/' "$PARVEND_NO_TEXT_MESSAGE" > "$work/expected"
    else
        printf '%b' "$expected" > "$work/expected"
    fi
fi

case "$setup" in
text | unicode) wine "$bin/clip_put.exe" "$setup" "$(winpath "$work/input")" ;;
empty) wine "$bin/clip_empty.exe" ;;
*) echo "unknown setup $setup"; exit 1 ;;
esac

trace=-all
[[ " ${runner_options[*]} " == *" --hold "* ]] && trace=+clipboard
WINEDEBUG=$trace wine "$bin/runner.exe" "${runner_options[@]}" "$(winpath "$PARVEND_EXE")" "$@" > "$work/out" 2> "$work/err" || true

actual_code=$(grep -o 'exit code 0x[0-9A-F]*' "$work/err" | tail -n 1 | cut -d' ' -f3)
elapsed=$(grep -o 'elapsed [0-9]*' "$work/err" | tail -n 1 | cut -d' ' -f2)
status=0
if ! cmp -s "$work/out" "$work/expected"; then
    echo "stdout differs"
    status=1
fi
if [[ "$actual_code" != "$code" ]]; then
    echo "exit code $actual_code, expected $code"
    status=1
fi
case " ${runner_options[*]} " in
*" --hold "*)
    if [[ -z "$elapsed" || "$elapsed" -ge 1500 ]]; then
        echo "ran ${elapsed:-?} ms; a held clipboard must be given up on well within 1.5 s"
        status=1
    fi
    # Each of the program's tries is one open with no owner window.
    tries=$(grep -c 'OpenClipboard (nil)' "$work/err" || true)
    if [[ "$code" == 0x00000000 && "$tries" -lt 2 ]]; then
        echo "the text came at the first of $tries tries: the clipboard was not held when the program began"
        status=1
    fi
    ;;
esac
case " ${runner_options[*]} " in
*" --closed-stdout "*)
    # The system's own words for ERROR_NO_DATA (Wine's, in English), not the
    # C run-time's errno for it (EINVAL, which says nothing), in one line
    # with a Windows line end.
    if [[ "$(head -n 1 "$work/err")" != $'parvend: failed to write standard output: Pipe closed.\r' ]]; then
        echo "the write failure is not named as the system names it"
        status=1
    fi
    ;;
*" --no-stdout "*)
    # No handle: the system's words for ERROR_INVALID_HANDLE, not a crash
    # or silence.
    if [[ "$(head -n 1 "$work/err")" != $'parvend: failed to write standard output: Invalid handle.\r' ]]; then
        echo "the missing handle is not named as the system names it"
        status=1
    fi
    ;;
esac
if [[ $status -ne 0 ]]; then
    echo "--- expected stdout:"; od -c "$work/expected" | head -20
    echo "--- actual stdout:"; od -c "$work/out" | head -20
    echo "--- stderr:"; cat "$work/err"
fi
exit $status
