#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Steps of the packaging test, one per CTest test:
#   consume.sh install    BUILD_DIR PREFIX LIBDIR WITH_TOOL(0|1) EXPORTS VERSION ZSH_DIR
#   consume.sh cmake      PREFIX WORK_DIR CONSUMER_DIR CC "CFLAGS" "LDFLAGS"
#   consume.sh pkg-config PREFIX LIBDIR WORK_DIR CONSUMER_DIR CC "CFLAGS" "LDFLAGS"
set -eu
cmake=${CMAKE:-cmake}
step=$1
shift
case $step in
install)
  build=$1 prefix=$2 libdir=$3 with_tool=$4 exports=$5 version=$6 zsh_dir=$7
  rm -rf "$prefix"
  "$cmake" --install "$build" --prefix "$prefix" >/dev/null
  for f in include/corvane.h "$libdir/libcorvane.so" "$libdir/libcorvane.so.1" \
    "$libdir/cmake/corvane/corvaneConfig.cmake" \
    "$libdir/cmake/corvane/corvaneConfigVersion.cmake" \
    "$libdir/pkgconfig/corvane.pc" share/man/man3/corvane.3.gz; do
    [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
  done
  # Each exported function has a page: a link to corvane.3 that man opens.
  for fn in $(grep '^corvane_' "$exports"); do
    page=$prefix/share/man/man3/$fn.3.gz
    [ "$(readlink "$page")" = corvane.3.gz ] || {
      echo "$page is not a link to corvane.3.gz"; exit 1; }
  done
  if command -v man >/dev/null; then
    MANWIDTH=80 man -l "$prefix/share/man/man3/corvane_seal_envelope.3.gz" |
      grep -q corvane_seal_envelope || { echo "man -l cannot open a link"; exit 1; }
  fi
  [ "$(readlink "$prefix/$libdir/libcorvane.so.1")" = libcorvane.so.1.0.0 ] || {
    echo "libcorvane.so.1 does not point at libcorvane.so.1.0.0"; exit 1; }
  # Both pages' footers name the project's version.
  footer() { gzip -dc "$1" | sed -n 's/^\.TH CORVANE [0-9] "[^"]*" "\([^"]*\)".*/\1/p'; }
  pages="share/man/man3/corvane.3.gz"
  [ "$with_tool" = 0 ] || pages="$pages share/man/man1/corvane.1.gz"
  for page in $pages; do
    [ "$(footer "$prefix/$page")" = "corvane $version" ] || {
      echo "$page: footer '$(footer "$prefix/$page")', not 'corvane $version'"
      exit 1; }
  done
  if [ "$with_tool" = 1 ]; then
    for f in share/bash-completion/completions/corvane \
      "$zsh_dir/_corvane" \
      share/fish/vendor_completions.d/corvane.fish; do
      [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
    done
    # The installed tool finds the installed library by itself, unless it is
    # built for a library directory the loader searches anyway (no run path).
    if readelf -d "$prefix/bin/corvane" | grep -q '(RUNPATH)'; then
      env -u LD_LIBRARY_PATH "$prefix/bin/corvane" --version
    else
      LD_LIBRARY_PATH="$prefix/$libdir" "$prefix/bin/corvane" --version
    fi
  fi
  ;;
cmake)
  prefix=$1 work=$2 src=$3 cc=$4 cflags=$5 ldflags=$6
  rm -rf "$work"
  "$cmake" -S "$src" -B "$work" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
  "$cmake" --build "$work" >/dev/null
  "$work/consumer"
  ;;
pkg-config)
  prefix=$1 libdir=$2 work=$3 src=$4 cc=$5 cflags=$6 ldflags=$7
  rm -rf "$work"
  mkdir -p "$work"
  export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
  # The file names the prefix it was installed under, not one relative to
  # where it lies.
  [ "$(pkg-config --variable=prefix corvane)" = "$prefix" ] || {
    echo "corvane.pc: prefix $(pkg-config --variable=prefix corvane), not $prefix"
    exit 1; }
  # Linked as usual and with the flags of a static link (libcrypto added).
  pkg-config --static --libs corvane | grep -q -- '-lcrypto' || {
    echo "corvane.pc: no libcrypto in the static flags"; exit 1; }
  for link in --libs "--static --libs"; do
    # shellcheck disable=SC2086
    flags=$(pkg-config --cflags $link corvane)
    # shellcheck disable=SC2086
    "$cc" $cflags -o "$work/consumer" "$src/consumer.c" $flags $ldflags
    LD_LIBRARY_PATH="$prefix/$libdir" "$work/consumer"
  done
  ;;
*)
  echo "unknown step $step"; exit 2 ;;
esac
