#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The progress line of a long seal and open, on a pseudo-terminal (script):
# shown once the work has taken a second and cleared before what follows;
# never with --quiet, with standard error in a file, or with the output on
# that terminal.
#   progress_test.sh TOOL
set -eu
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail=0
bad() { echo "progress: $*"; fail=1; }

seal="$tool seal --from a --to b --no-passphrase"
head -c 100000 /dev/zero >message
# More than a widened pipe holds (1 MiB), so that a slow reader holds it up.
head -c 4000000 /dev/zero >large
$seal -o sealed.crvn large 2>/dev/null
# What arrives in two pieces 2 s apart takes longer than that second.
slowly() { echo "(head -c 1000 $1; sleep 2; tail -c +1001 $1)"; }
# Runs COMMAND with its standard streams on a pseudo-terminal; what the
# terminal showed goes to NAME.
on_terminal() { script -qec "$2" "$1" >/dev/null </dev/null || bad "$1: '$2' failed"; }

on_terminal seal "$(slowly message) | $seal -o seal.crvn" &
# A reader that waits 2 s holds up the message written through to it.
on_terminal open "$tool open --no-passphrase sealed.crvn | (sleep 2; cat >open.txt)" &
on_terminal quiet "$(slowly message) | $tool --quiet seal --from a --to b --no-passphrase -o quiet.crvn" &
on_terminal stderr_in_a_file "$(slowly message) | $seal -o file.crvn 2>file.err" &
on_terminal output_on_the_terminal "$(slowly message) | $seal -a" &
wait

esc=$(printf '\033')
for name in seal open; do
  grep -Eq "${esc}\[K[0-9.]+ (bytes|KiB|MiB)( of [0-9.]+ (KiB|MiB))?, [0-9.]+ (bytes|KiB|MiB)/s" "$name" ||
    bad "$name: no progress line: $(cat -v "$name")"
done
# Cleared before the warning that follows the work.
grep -q "${esc}\[Kcorvane: warning: sealing without a passphrase" seal ||
  bad "seal: the line is not cleared before the warning: $(cat -v seal)"
for name in quiet stderr_in_a_file output_on_the_terminal file.err; do
  ! grep -q "$esc" "$name" || bad "$name: a progress line: $(cat -v "$name")"
done
cmp -s large open.txt || bad "open: the message differs"

[ "$fail" = 0 ] && echo "progress: shown and cleared on a terminal; none with --quiet, in a file, or over output on the terminal"
exit $fail
