#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds leak_check_program.c with LeakSanitizer against the shared library
# and runs it with leak detection on: it must exit 0 with no report, so that
# users who run their own programs under a leak checker get none from us.
#   leak_check_test.sh CC INCLUDE_DIR LIBRARY_DIR WORK_DIR
set -eu
cc=$1 include=$2 libdir=$3 work=$4
here=$(dirname "$0")
mkdir -p "$work"
"$cc" -fsanitize=leak -g -I"$include" "$here/leak_check_program.c" \
  -L"$libdir" -lcorvane -lpthread -Wl,-rpath,"$libdir" \
  -o "$work/leak_check_program"
status=0
LSAN_OPTIONS=detect_leaks=1:exitcode=23 "$work/leak_check_program" \
  >"$work/leak_check.log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || grep -q LeakSanitizer "$work/leak_check.log"; then
  echo "leak_check_test: exit $status" >&2
  cat "$work/leak_check.log" >&2
  exit 1
fi
