#!/bin/sh
# glibc_floor.sh OBJDUMP PARVEND: the C library parvend needs is Ubuntu
# 22.04's (2.35) at most, and it defines none of the C library's own
# functions, to which the libraries it loads would bind in place of glibc's.
set -eu
symbols=$("$1" -T "$2")
newest=$(printf '%s\n' "$symbols" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
echo "newest version asked of glibc: $newest"
if [ "$(printf '%s\n' "$newest" 2.35 | sort -V | tail -n 1)" != 2.35 ]; then
    echo "parvend needs glibc $newest, newer than Ubuntu 22.04's 2.35"
    exit 1
fi
own=$(printf '%s\n' "$symbols" | grep -v '\*UND\*' | grep -E ' (arc4random|arc4random_buf|getrandom|malloc|free)$' || true)
if [ -n "$own" ]; then
    echo "parvend defines the C library's own functions:"
    printf '%s\n' "$own"
    exit 1
fi
