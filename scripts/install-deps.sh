#!/usr/bin/env bash
# Installs, from Debian's packages, what parvend needs to build (default), to
# run scripts/demo-x11.sh as well (--demo), or to build and run every test and
# benchmark (--tests). As root it runs apt-get itself; otherwise through sudo.
set -euo pipefail

build=(g++ cmake make libxcb1-dev libxcb-xfixes0-dev libwayland-dev libwayland-bin)
demo=(xvfb xclip)
tests=(libgtest-dev libbenchmark-dev xvfb xclip xsel hyperfine time clang-format groff-base lintian icoutils
       g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 wl-clipboard)
# The compositor for the Wayland tests, alone: its recommends would bring
# Xwayland and a desktop's worth of programs the tests do not use.
compositor=(sway)

packages=("${build[@]}")
case "${1:-}" in
"") ;;
--demo) packages+=("${demo[@]}") ;;
--tests) packages+=("${tests[@]}") ;;
*) echo "usage: $0 [--demo | --tests]" >&2; exit 2 ;;
esac

if [[ $(id -u) -ne 0 ]]; then
    # Nothing to do when every package is there already, as root may have
    # installed them; otherwise root's rights are needed.
    wanted=("${packages[@]}")
    [[ "${1:-}" == "--tests" ]] && wanted+=("${compositor[@]}")
    missing=()
    for package in "${wanted[@]}"; do
        dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -qx installed || missing+=("$package")
    done
    if [[ ${#missing[@]} -eq 0 ]]; then
        echo "install-deps: every package is installed"
        exit 0
    fi
    echo "install-deps: these Debian packages are missing, and installing them needs root:" >&2
    echo "  ${missing[*]}" >&2
    # sudo is tried only where it can be used without a password, or where
    # someone is there to type one; otherwise all it says is that a
    # password is required.
    if command -v sudo >/dev/null && { sudo -n true 2>/dev/null || [[ -t 0 ]]; }; then
        echo "install-deps: asking sudo for root" >&2
        exec sudo "$0" "$@"
    fi
    echo "As root, run:  $(cd "$(dirname "$0")" && pwd)/$(basename "$0")${1:+ $1}" >&2
    echo "(or: apt-get install ${missing[*]})" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# At boot another apt may hold the lock for a while: wait for it.
apt=(apt-get -q -o DPkg::Lock::Timeout=600)
if [[ "${1:-}" == "--tests" ]]; then
    # Wine runs the 32-bit Windows executable only with its i386 half.
    dpkg --add-architecture i386
fi
"${apt[@]}" update
"${apt[@]}" install -y "${packages[@]}"
if [[ "${1:-}" == "--tests" ]]; then
    "${apt[@]}" install -y --no-install-recommends "${compositor[@]}"
fi
