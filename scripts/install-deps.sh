#!/usr/bin/env bash
# Installs, from Debian's packages, what parvend needs to build (default) or
# to build and run every test (--tests). Run as root or through sudo.
set -euo pipefail

build=(g++ cmake make libxcb1-dev libxcb-xfixes0-dev)
tests=(libgtest-dev libbenchmark-dev xvfb xclip xsel hyperfine
       g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386)

packages=("${build[@]}")
if [[ "${1:-}" == "--tests" ]]; then
    packages+=("${tests[@]}")
    # Wine runs the 32-bit Windows executable only with its i386 half.
    dpkg --add-architecture i386
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q "${packages[@]}"
