#!/bin/sh
# parvend.exe is a 32-bit console program, large address aware, that imports
# nothing but Windows' own DLLs.
#   check_pe.sh OBJDUMP EXE
set -eu
headers=$("$1" -p "$2")
fail=0
expect() {
    if ! printf '%s\n' "$headers" | grep -q -- "$1"; then
        echo "missing: $1"
        fail=1
    fi
}
expect 'file format pei-i386'
expect 'Subsystem.*Windows CUI'
expect 'large address aware'
for dll in $(printf '%s\n' "$headers" | sed -n 's/.*DLL Name: //p'); do
    case $(printf '%s' "$dll" | tr 'A-Z' 'a-z') in
    kernel32.dll | user32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) echo "imports $dll" ;;
    *) echo "imports a DLL that is not Windows' own: $dll"; fail=1 ;;
    esac
done
exit $fail
