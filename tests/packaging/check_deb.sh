#!/bin/sh
# Builds the Debian package of this build and checks it: exactly the
# expected files, a Recommends that names the libraries parvend loads, a C
# library requirement that the oldest releases named meet, an
# install into a throw-away root that runs, a machine-readable copyright,
# the same bytes when built again from newer files, a plain `cmake --install`
# without the package's own changelog and copyright, and no lintian tag down
# to pedantic that lintian-allowed.txt does not explain (when lintian is
# there).
#   check_deb.sh BUILD_DIR VERSION [CONFIG]
set -eu
build=$1 version=$2 config=${3:-}
cd "$build"
rm -rf packages
env -u SOURCE_DATE_EPOCH cpack -G DEB ${config:+-C "$config"} >/dev/null
deb=packages/parvend_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "no $deb"; exit 1; }

fail=0
files=$(dpkg-deb --contents "$deb" | awk '{ print $6 }' | grep -v '/$' | sort)
expected=$(printf '%s\n' ./usr/bin/parvend ./usr/share/doc/parvend/CHANGELOG.md.gz \
    ./usr/share/doc/parvend/changelog.gz ./usr/share/doc/parvend/copyright ./usr/share/man/man1/parvend.1.gz | sort)
if [ "$files" != "$expected" ]; then
    echo "files differ:"; printf '%s\n' "$files"; fail=1
fi
recommends=$(dpkg-deb --field "$deb" Recommends)
echo "Recommends: $recommends"
for library in libwayland-client0 libxcb1; do
    case "$recommends" in *"$library"*) ;; *) echo "Recommends does not name $library"; fail=1 ;; esac
done
# The oldest releases the README names, Debian 12 and Ubuntu 22.04, have
# glibc 2.36 and 2.35.
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
libc=$(printf '%s\n' "$depends" | tr ',' '\n' | sed -n 's/^ *libc6 (>= \([^)]*\)).*/\1/p')
if [ -z "$libc" ] || ! dpkg --compare-versions "$libc" le 2.35; then
    echo "the package needs libc6 ${libc:-?}, newer than Ubuntu 22.04's 2.35"; fail=1
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

# Built again after its files were made anew, the package is the same.
cp "$deb" "$root/first"
touch parvend doc/*
sleep 1
env -u SOURCE_DATE_EPOCH cpack -G DEB ${config:+-C "$config"} >/dev/null
if ! cmp -s "$deb" "$root/first"; then
    echo "a second build of the package differs from the first"; fail=1
fi
rm -f "$root/first"
mkdir "$root/plain"
cmake --install . --prefix "$root/plain" >/dev/null
if [ -e "$root/plain/share/doc/parvend/copyright" ] || [ -e "$root/plain/share/doc/parvend/changelog.gz" ]; then
    echo "cmake --install installs the Debian package's own changelog or copyright"; fail=1
fi
dpkg-deb --extract "$deb" "$root"
# The installed program runs: with no display it reports that, status 1.
status=0
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET "$root/usr/bin/parvend") || status=$?
if [ "$status" -ne 1 ] || [ "$out" != "failed to OpenClipboard()" ]; then
    echo "installed parvend: status $status, output '$out'"; fail=1
fi
zcat "$root/usr/share/man/man1/parvend.1.gz" | grep -q '^\.SH EXIT STATUS' || { echo "man page not installed"; fail=1; }
head -n 1 "$root/usr/share/doc/parvend/copyright" | grep -q '^Format: .*copyright-format/1.0/$' ||
    { echo "copyright is not in the machine-readable format"; fail=1; }

if command -v lintian >/dev/null; then
    # Every tag down to pedantic must be allowed, with its reason, in
    # lintian-allowed.txt. Root is how CI runs; lintian says so on stderr and
    # it is no finding.
    allowed=$(dirname "$0")/lintian-allowed.txt
    # Its own temporary files, some of which it leaves, go in our folder.
    mkdir "$root/lintian-tmp"
    TMPDIR=$root/lintian-tmp lintian --pedantic -I -E --tag-display-limit 0 "$deb" 2>/dev/null > "$root/lintian.txt" ||
        true
    cat "$root/lintian.txt"
    while read -r _ _ tag _; do
        if ! grep -q "^$tag " "$allowed"; then
            echo "lintian tag $tag is not allowed in $allowed"; fail=1
        fi
    done < "$root/lintian.txt"
else
    echo "lintian not found (Debian package lintian): not run"
fi
exit $fail
