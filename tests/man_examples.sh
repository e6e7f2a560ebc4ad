#!/bin/sh
# The manual page's outcomes example, run as it is written, in bash and in
# dash, against the command built on a scripted clipboard: with text it
# leaves the text in note.txt, and with no clipboard or no text it says so
# and leaves no note.txt (no message in a file meant for the text).
#   man_examples.sh MANUAL_PAGE PARVEND_FAKE
set -eu
page=$1
fake=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cp "$fake" "$work/bin/parvend"
# The lines from "exec 3> note.txt" to the last "rm", groff's escapes undone.
sed -n '/^exec 3> note.txt/,/^rm \\-f note.txt$/p' "$page" | sed 's/\\-/-/g; s/\\(em/--/g' > "$work/example.sh"
[ -s "$work/example.sh" ] || { echo "no outcomes example in $page"; exit 1; }
fail=0
for shell in bash dash; do
    command -v "$shell" >/dev/null || { echo "$shell not found: left out"; continue; }
    for case in "text:hello" "open-fails:" "no-text:"; do
        mode=${case%%:*}
        text=${case#*:}
        printf '%s\n%s' "$mode" "$text" > "$work/scenario"
        rm -f "$work/note.txt"
        said=$(cd "$work" && PATH="$work/bin:$PATH" PARVEND_FAKE_SCENARIO="$work/scenario" "$shell" example.sh) ||
            true
        if [ "$mode" = text ]; then
            if [ "$(cat "$work/note.txt" 2>/dev/null)" != "$text" ] || [ -n "$said" ]; then
                echo "$shell, $mode: note.txt is not the text, or it said \"$said\""; fail=1
            fi
        elif [ -e "$work/note.txt" ] || [ -z "$said" ]; then
            echo "$shell, $mode: note.txt was left, or nothing was said (\"$said\")"; fail=1
        fi
    done
done
exit $fail
