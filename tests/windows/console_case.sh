#!/bin/bash
# One console test: puts a text on the clipboard (or empties it), runs
# parvend.exe ($PARVEND_EXE) with a console screen buffer in code page 932
# as its standard output (65001, UTF-8, for block-boundary-utf8), and
# checks what the screen shows, as a Japanese user would read it.
#   console_case.sh message | japanese | block-boundary | block-boundary-utf8 |
#                   write-error | readme-ja
# write-error: the console is standard error, in a Japanese Windows, and
# standard output a pipe whose reader has gone. readme-ja: the zip's
# README.ja.txt shown by "type".
set -euo pipefail
DISPLAY=:$(cat "$CONSOLE_STATE/display")
export DISPLAY
bin=$PARVEND_WINDOWS_BIN
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
winpath() { printf 'Z:%s' "${1//\//\\}"; }

case "$1" in
message)
    wine "$bin/clip_empty.exe"
    code=0xFFFFFFFF
    # The screen as the user reads it, each line whole.
    printf '%s\n' 'クリップボードに有効なテキストデータがありません' 'テキストデータをコピーし直してください' > "$work/expected"
    ;;
japanese)
    # 日本語のテキスト CR LF あいうABC, in code page 932.
    printf '\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67\r\n\x82\xa0\x82\xa2\x82\xa4ABC' > "$work/input"
    wine "$bin/clip_put.exe" text "$(winpath "$work/input")"
    code=0x00000000
    printf '%s\n' '日本語のテキスト' 'あいうABC' > "$work/expected"
    ;;
block-boundary)
    # One byte, then テ (0x83 0x65) again and again past the first 1 MiB
    # block, whose last byte is then a lead byte; then a last line.
    { printf 'a'; (yes $'\x83\x65' | tr -d '\n' | head -c 1048600) || true; printf '\r\nEND'; } > "$work/input"
    wine "$bin/clip_put.exe" text "$(winpath "$work/input")"
    code=0x00000000
    ;;
block-boundary-utf8)
    # The same in UTF-8, where テ is three bytes (E3 83 86): a 1 MiB block
    # that ends inside one would show it as replacement characters.
    { printf 'ab'; (yes $'\xe3\x83\x86' | tr -d '\n' | head -c 1048602) || true; printf '\r\nEND'; } > "$work/input"
    wine "$bin/clip_put.exe" text "$(winpath "$work/input")"
    code=0x00000000
    ;;
readme-ja)
    # The zip's Japanese README as "type" shows it in a Japanese Windows:
    # its first line whole.
    code=0x00000000
    printf '%s\n' "parvend $PARVEND_VERSION（Windows 版）" > "$work/expected"
    ;;
write-error)
    printf 'text\r\n' > "$work/input"
    wine "$bin/clip_put.exe" text "$(winpath "$work/input")"
    code=0x00000002
    # Wine's words for ERROR_NO_DATA in Japanese.
    printf '%s\n' 'parvend: failed to write standard output: パイプは閉じられました。' > "$work/expected"
    ;;
*)
    echo "unknown case $1"
    exit 1
    ;;
esac

if [[ "$1" == readme-ja ]]; then
    # A batch file, since console_screen quotes each argument it passes on.
    printf '@type %s\r\n' "$(winpath "$PARVEND_ZIP_DIR/README.ja.txt")" > "$work/show.bat"
    env LC_ALL=ja_JP.UTF-8 wine "$bin/console_screen.exe" 932 'C:\windows\system32\cmd.exe' /c "$(winpath "$work/show.bat")" \
        > "$work/all" 2> "$work/err" || true
    head -n 1 "$work/all" > "$work/screen"
elif [[ "$1" == write-error ]]; then
    env LC_ALL=ja_JP.UTF-8 wine "$bin/console_screen.exe" 932 --stderr "$(winpath "$PARVEND_EXE")" \
        > "$work/screen" 2> "$work/err" || true
else
    page=932
    [[ "$1" == block-boundary-utf8 ]] && page=65001
    wine "$bin/console_screen.exe" "$page" "$(winpath "$PARVEND_EXE")" > "$work/screen" 2> "$work/err" || true
fi
status=0
if ! grep -q "exit code $code" "$work/err"; then
    echo "not the exit code $code"
    status=1
fi
if [[ "$1" == block-boundary* ]]; then
    # The screen holds the end of the text: whole テ characters, wrapped
    # wherever the console wraps them, and the last line. A character split
    # between two writes would show as something else.
    if [[ "$(tail -n 1 "$work/screen")" != END ]] || grep -v '^END$' "$work/screen" | grep -q '[^テ]'; then
        echo "the screen shows more than テ and END"
        status=1
    fi
    if [[ $(grep -o 'テ' "$work/screen" | wc -l) -lt 1000 ]]; then
        echo "too little of the text is on the screen"
        status=1
    fi
elif ! cmp -s "$work/screen" "$work/expected"; then
    echo "the screen differs"
    status=1
fi
if [[ $status -ne 0 ]]; then
    echo "--- expected screen:"; cat "$work/expected" 2>/dev/null || true
    echo "--- screen:"; head -c 2000 "$work/screen"; echo
    echo "--- stderr:"; cat "$work/err"
fi
exit $status
