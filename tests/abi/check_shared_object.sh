#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The shared object exports exactly the functions of the export list, the
# header declares exactly those, the library carries its SONAME, and it needs
# only libcrypto and libc at run time.
#   check_shared_object.sh LIBRARY SONAME EXPORTS_FILE HEADER
set -eu
lib=$1
soname=$2
list=$3
header=$4
fail=0

expected=$(grep '^corvane_' "$list" | sort)
exports=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
if [ "$exports" != "$expected" ]; then
  echo "exports differ from $list:"
  printf '%s\n' "$expected" >"${TMPDIR:-/tmp}/expected.$$"
  printf '%s\n' "$exports" | diff "${TMPDIR:-/tmp}/expected.$$" - || true
  rm -f "${TMPDIR:-/tmp}/expected.$$"
  fail=1
fi
for sym in $expected; do
  nm -D --defined-only "$lib" | grep -q " T $sym\$" || {
    echo "$sym is not an exported function"; fail=1; }
done

# Each CORVANE_API declaration names its function before the first '('; a
# declaration may break the line after its return type.
declared=$(sed -n '/^CORVANE_API/{N;p;}' "$header" | tr '\n' ' ' |
  grep -o 'corvane_[a-z_0-9]*(' | tr -d '(' | sort -u)
if [ "$declared" != "$expected" ]; then
  echo "the header's CORVANE_API functions differ from $list:"
  echo "$declared"; fail=1
fi

needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort)
expected_needed=$(printf '%s\n' libc.so.6 libcrypto.so.3 | sort)
# A sanitizer build links the sanitizer's run time, which also stands in for
# the libc functions it intercepts: its needs say nothing about a release.
if echo "$needed" | grep -q '^lib[a-z]*san\.so'; then
  echo "sanitizer build: run-time needs not compared"
elif [ "$needed" != "$expected_needed" ]; then
  echo "run-time needs differ:"; echo "$needed"; fail=1
fi

readelf -d "$lib" | grep -q "(SONAME).*\[$soname\]" || {
  echo "SONAME is not $soname"; fail=1; }
[ "$soname" = libcorvane.so.1 ] || { echo "unexpected SONAME $soname"; fail=1; }
exit $fail
