#!/bin/sh
# The manual page, rendered at the widths of common terminals, breaks no
# word with a hyphen and keeps every name whole on one line, so that a
# name copied from the terminal is right.
#   man_names_whole.sh GROFF PAGE
set -eu
groff=$1 page=$2
names='WAYLAND_DISPLAY WAYLAND_SOCKET XDG_RUNTIME_DIR PARVEND_DEBUG XAUTHORITY SIGPIPE DISPLAY
ext_data_control_manager_v1 zwlr_data_control_manager_v1 text/plain;charset=utf-8 UTF8_STRING
libwayland-client.so.0 MIT-MAGIC-COOKIE-1 wl-paste(1) /tmp/.X11-unix/Xn'
fail=0
for width in 60 78 98 118; do
    text=$("$groff" -man -Tutf8 -rLL=${width}n "$page" 2>/dev/null | sed 's/.\x08//g')
    if printf '%s\n' "$text" | grep -n '‐$'; then
        echo "at $width columns a word is broken with a hyphen"; fail=1
    fi
    for name in $names; do
        if ! printf '%s\n' "$text" | grep -qF -- "$name"; then
            echo "at $width columns $name is not whole"; fail=1
        fi
    done
done
exit $fail
