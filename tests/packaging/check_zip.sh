#!/bin/sh
# Builds the Windows zip of this build and checks it: exactly parvend.exe
# (stripped, and byte for byte the reproducible build's) and the texts for a
# Windows user, each with CR LF line ends, whose READMEs name no file the
# zip has not got and nothing of the Linux side, the Japanese one in code
# page 932, and a changelog of what Windows users meet.
#   check_zip.sh BUILD_DIR VERSION OBJDUMP
set -eu
build=$1 version=$2 objdump=$3
cd "$build"
rm -rf packages
env -u SOURCE_DATE_EPOCH cpack -G ZIP >/dev/null
zip=packages/parvend-${version}-win32.zip
[ -f "$zip" ] || { echo "no $zip"; exit 1; }
files=$(cmake -E tar tf "$zip" | sort)
expected=$(printf '%s\n' CHANGELOG.txt LICENSE.txt README.ja.txt README.txt parvend.exe | sort)
if [ "$files" != "$expected" ]; then
    echo "files differ:"; printf '%s\n' "$files"; exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$build/$zip")
if "$objdump" -h "$work/parvend.exe" | grep -q '\.debug_'; then
    echo "parvend.exe in the zip is not stripped"; exit 1
fi
if ! cmp "$work/parvend.exe" "$build/parvend.exe"; then
    echo "parvend.exe in the zip is not the executable that was built"; exit 1
fi
fail=0
# Built again after its files were made anew, the zip is the same.
cp "$zip" "$work/first.zip"
touch zip/*
sleep 1
env -u SOURCE_DATE_EPOCH cpack -G ZIP >/dev/null
if ! cmp -s "$zip" "$work/first.zip"; then
    echo "a second build of the zip differs from the first"; fail=1
fi
rm -f "$work/first.zip"
cr=$(printf '\r')
for text in "$work"/*.txt; do
    name=$(basename "$text")
    lines=$(wc -l < "$text")
    crlf=$(grep -c "$cr\$" "$text" || true)
    if [ "$lines" -eq 0 ] || [ "$lines" != "$crlf" ] || [ -n "$(tail -c 1 "$text" | tr -d '\n')" ]; then
        echo "$name: not every line ends in CR LF ($crlf of $lines)"; fail=1
    fi
done
# The Japanese README is in code page 932, whole, without a byte order mark.
if ! iconv -f CP932 -t UTF-8 "$work/README.ja.txt" > "$work/README.ja.utf8" 2>/dev/null; then
    echo "README.ja.txt is not code page 932"; fail=1
elif [ "$(head -c 3 "$work/README.ja.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ]; then
    echo "README.ja.txt begins with a UTF-8 byte order mark"; fail=1
fi
# Every line fits a console of 80 cells (a Japanese character takes two),
# and every title's underline is as wide as its title.
for text in README.txt CHANGELOG.txt README.ja.utf8; do
    [ -f "$work/$text" ] || continue
    tr -d '\r' < "$work/$text" > "$work/plain"
    previous=
    while IFS= read -r line; do
        width=$(printf '%s' "$line" | LC_ALL=C.UTF-8 wc -L)
        if [ "$width" -gt 80 ]; then
            echo "$text: a line of $width cells: $line"; fail=1
        fi
        case "$line" in
        ===*|---*)
            if [ -z "$(printf '%s' "$line" | tr -d '=-')" ] && [ -n "$previous" ]; then
                title_width=$(printf '%s' "$previous" | LC_ALL=C.UTF-8 wc -L)
                if [ "$title_width" != "$width" ]; then
                    echo "$text: the underline of \"$previous\" is $width cells, the title $title_width"; fail=1
                fi
            fi
            ;;
        esac
        previous=$line
    done < "$work/plain"
done
# What the changelog tells a Windows user is what Windows does.
if grep -n -i -E 'wayland|x11|xclip|\.deb|manual page|linux|turned into LF|\(255\)|`' "$work/CHANGELOG.txt"; then
    echo "CHANGELOG.txt speaks of what a Windows user does not meet"; fail=1
fi
for readme in README.txt README.ja.txt; do
    for named in $(grep -o -E '[A-Za-z0-9_.-]+\.(txt|exe|md|zip|deb|gz|sh|dll)' "$work/$readme" | sort -u); do
        case " $(printf '%s ' $files) note.txt " in
        *" $named "*) ;;
        *) echo "$readme names $named, which the zip has not got"; fail=1 ;;
        esac
    done
    if grep -n -E 'apt |man parvend|HACKING|scripts/|/dev/|/usr/|\$HOME|~/' "$work/$readme"; then
        echo "$readme speaks of the Linux side"; fail=1
    fi
    if ! grep -q "parvend $version" "$work/$readme"; then
        echo "$readme does not name version $version"; fail=1
    fi
done
[ "$fail" -eq 0 ] && echo "$zip: $(printf '%s ' $files)"
exit $fail
