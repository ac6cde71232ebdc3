#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The shared object exports exactly the nine corvane_* functions, carries its
# SONAME, and needs only libcrypto and libc at run time.
set -eu
lib=$1
soname=$2
fail=0

exports=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
expected=$(printf '%s\n' corvane_armor corvane_benchmark corvane_dearmor \
  corvane_keygen corvane_open_envelope corvane_open_file \
  corvane_seal_envelope corvane_seal_file corvane_version | sort)
if [ "$exports" != "$expected" ]; then
  echo "exports differ from the nine functions:"; echo "$exports"; fail=1
fi
for sym in $expected; do
  nm -D --defined-only "$lib" | grep -q " T $sym\$" || {
    echo "$sym is not an exported function"; fail=1; }
done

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
