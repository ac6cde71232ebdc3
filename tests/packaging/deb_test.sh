#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Makes the Debian packages of a release build (cmake --preset package) and
# checks them as a user would meet them: their contents and dependencies
# (dpkg-deb), lintian's verdict, then, unpacked into a temporary root, the
# tool sealing and opening a message, a C program building against the
# package through CMake and pkg-config, and the hardening of both binaries.
#   deb_test.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "deb: $*"; fail=1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb() { echo "$work/out/$1_$version-1_$arch.deb"; }
for p in libcorvane1 libcorvane-dev corvane; do
  [ -f "$(deb $p)" ] || { echo "deb: no package $p"; ls "$work/out"; exit 1; }
done

# Contents: each package holds its files, and no file is in two packages.
contents() { dpkg-deb -c "$(deb "$1")" | awk '{print $6}' | sed 's|^\./|/|'; }
expect() {
  package=$1; shift
  for f in "$@"; do
    contents "$package" | grep -qx "$f" || bad "$package lacks $f"
  done
}
expect libcorvane1 "/usr/$libdir/libcorvane.so.1" "/usr/$libdir/libcorvane.so.1.0.0" \
  /usr/share/doc/libcorvane1/copyright /usr/share/doc/libcorvane1/changelog.Debian.gz \
  /usr/share/lintian/overrides/libcorvane1
expect libcorvane-dev /usr/include/corvane.h "/usr/$libdir/libcorvane.so" \
  "/usr/$libdir/cmake/corvane/corvaneConfig.cmake" \
  "/usr/$libdir/pkgconfig/corvane.pc" /usr/share/man/man3/corvane.3.gz \
  /usr/share/man/man3/corvane_seal_envelope.3.gz /usr/share/doc/libcorvane-dev/copyright
expect corvane /usr/bin/corvane /usr/share/man/man1/corvane.1.gz \
  /usr/share/bash-completion/completions/corvane \
  /usr/share/zsh/vendor-completions/_corvane \
  /usr/share/fish/vendor_completions.d/corvane.fish /usr/share/doc/corvane/copyright \
  /usr/share/corvane/corvane.html
# ... and the zsh completion where Debian's zsh looks.
if command -v zsh >/dev/null; then
  zsh -f -c 'print -l $fpath' | grep -qx /usr/share/zsh/vendor-completions ||
    bad "zsh does not search /usr/share/zsh/vendor-completions"
fi
twice=$(for p in libcorvane1 libcorvane-dev corvane; do contents $p; done |
  grep -v '/$' | sort | uniq -d)
[ -z "$twice" ] || bad "in two packages: $twice"

# Dependencies, from the binaries: the library needs libssl3 and libc only.
depends() { dpkg-deb -f "$(deb "$1")" Depends; }
depends libcorvane1 | grep -q 'libssl3' || bad "libcorvane1 does not depend on libssl3"
depends libcorvane1 | grep -Eq 'libstdc|libgcc' &&
  bad "libcorvane1 depends on the C++ run time: $(depends libcorvane1)"
depends libcorvane-dev | grep -q "libcorvane1 (= $version-1)" ||
  bad "libcorvane-dev does not depend on this libcorvane1: $(depends libcorvane-dev)"
# The tool has the engine built in: it needs libcrypto, not our library.
depends corvane | grep -q 'libcorvane1' &&
  bad "corvane depends on libcorvane1, which it does not link: $(depends corvane)"
depends corvane | grep -q 'libssl3' || bad "corvane does not depend on libssl3"
depends corvane | grep -q 'libc6' || bad "corvane's dependencies are not from its binary"
dpkg-deb --ctrl-tarfile "$(deb libcorvane1)" | tar -xO ./shlibs |
  grep -q "^libcorvane 1 libcorvane1" || bad "libcorvane1 has no shlibs entry"
[ "$(sed -n '1s/^corvane (\([^)]*\)).*/\1/p' "$here/../../cmake/debian/changelog")" = \
  "$version-1" ] || bad "cmake/debian/changelog does not start with $version-1"

# lintian at its default level has nothing to say (its note on being run
# as root aside).
if command -v lintian >/dev/null; then
  lintian "$work"/out/*.deb 2>&1 | grep -v '^running with root' >"$work/lintian.log" || :
  if [ -s "$work/lintian.log" ]; then bad "lintian:"; cat "$work/lintian.log"; fi
fi

# Unpacked into a root of their own, the packages work as installed ones;
# the shipped binaries are stripped.
root=$work/root
for p in libcorvane1 libcorvane-dev corvane; do dpkg-deb -x "$(deb $p)" "$root"; done
export LD_LIBRARY_PATH="$root/usr/$libdir"
for f in "$root/usr/bin/corvane" "$root/usr/$libdir/libcorvane.so.1.0.0"; do
  file "$f" | grep -q 'not stripped' && bad "$f is not stripped"
done
"$root/usr/bin/corvane" --version >/dev/null || bad "the tool does not run"
printf 'a message through the packaged tool\n' >"$work/message"
printf 'vQ7-pLm2-Zr9t-K4wH-x3nB-8cYd\n' >"$work/passphrase"
"$root/usr/bin/corvane" seal --from a@example.org --to b@example.org \
  --passphrase-file "$work/passphrase" -o "$work/envelope" "$work/message" &&
  "$root/usr/bin/corvane" open --passphrase-file "$work/passphrase" \
    -o "$work/opened" "$work/envelope" &&
  cmp -s "$work/message" "$work/opened" || bad "the packaged tool does not round-trip"

cmake -S "$here/consumer" -B "$work/cmake-consumer" \
  -DCMAKE_PREFIX_PATH="$root/usr" >"$work/consumer.log" 2>&1 &&
  cmake --build "$work/cmake-consumer" >>"$work/consumer.log" 2>&1 &&
  "$work/cmake-consumer/consumer" >/dev/null ||
  { bad "the CMake consumer fails:"; cat "$work/consumer.log"; }
# The .pc file says where the package puts it, not a path relative to
# itself, and links statically too (libcrypto, from libssl-dev).
pc=$root/usr/$libdir/pkgconfig/corvane.pc
grep -qx 'prefix=/usr' "$pc" || bad "corvane.pc: $(grep '^prefix=' "$pc"), not prefix=/usr"
depends libcorvane-dev | grep -q 'libssl-dev' ||
  bad "libcorvane-dev does not depend on libssl-dev, whose libcrypto.pc corvane.pc requires"
for link in --libs "--static --libs"; do
  # Rooted in the unpacked tree, as if it were /usr.
  # shellcheck disable=SC2086
  flags=$(PKG_CONFIG_PATH="$root/usr/$libdir/pkgconfig" \
    pkg-config --define-variable=prefix="$root/usr" --cflags $link corvane)
  # shellcheck disable=SC2086
  "${CC:-cc}" -o "$work/pc-consumer" "$here/consumer/consumer.c" $flags &&
    "$work/pc-consumer" >/dev/null || bad "the pkg-config consumer fails ($link)"
done
# The licence is named where a packager or a build looks for it.
grep -qx 'License: Apache-2.0' "$root/usr/$libdir/pkgconfig/corvane.pc" ||
  bad "corvane.pc names no licence"
grep -q 'set(corvane_LICENSE "Apache-2.0")' \
  "$root/usr/$libdir/cmake/corvane/corvaneConfig.cmake" ||
  bad "corvaneConfig.cmake names no licence"
grep -qx 'License: Apache-2.0' "$root/usr/share/doc/libcorvane1/copyright" ||
  bad "the copyright file names no licence"

"$here/../build/check_hardening.sh" "$root/usr/bin/corvane" \
  "$root/usr/$libdir/libcorvane.so.1.0.0" || fail=1

[ "$fail" = 0 ] && echo "deb: libcorvane1, libcorvane-dev and corvane $version-1: contents, dependencies, lintian, tool, consumers and hardening checked"
exit $fail
