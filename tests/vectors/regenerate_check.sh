#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Fails if regenerating the vectors would change a committed file: generates
# them into a temporary directory and compares both sets file by file.
# Usage: regenerate_check.sh GENERATOR VECTOR_DIR
set -eu
generator=$1
committed=$2
fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
"$generator" "$fresh" >/dev/null
status=0
for f in "$fresh"/*.vector; do
  name=$(basename "$f")
  if [ ! -f "$committed/$name" ]; then
    echo "new vector not committed: $name"; status=1
  elif ! cmp -s "$f" "$committed/$name"; then
    echo "vector would change: $name"; status=1
  fi
done
for f in "$committed"/*.vector; do
  [ -f "$fresh/$(basename "$f")" ] || {
    echo "committed vector no longer generated: $(basename "$f")"; status=1; }
done
if [ "$status" != 0 ]; then
  echo "A changed vector is a change of the envelope or armor format."
  echo "If it is meant, regenerate: $generator $committed"
fi
exit $status
