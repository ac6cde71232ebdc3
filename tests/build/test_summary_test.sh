#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# scripts/test ends, passed or not, with one line naming every stage and
# whether it passed: run in a copy of the tree's scripts whose every step
# succeeds (cmake, ctest and the scripts it calls stubbed), once as is and
# once with the ThreadSanitizer build failing.
#   test_summary_test.sh SOURCE_DIR
set -eu
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/tree/tests/packaging" "$work/bin"
cp "$source/scripts/test" "$work/tree/scripts/"
for f in scripts/deps scripts/lint scripts/fuzz tests/packaging/deb_test.sh; do
  printf '#!/bin/sh\nexit 0\n' >"$work/tree/$f"
  chmod +x "$work/tree/$f"
done
printf '#!/bin/sh\nexit 0\n' >"$work/bin/ctest"
printf '#!/bin/sh\ncase " $* " in *" --preset ${FAIL_PRESET:-none} "*) exit 1 ;; esac\n' \
  >"$work/bin/cmake"
chmod +x "$work/bin/ctest" "$work/bin/cmake"

fail=0
# The last line of scripts/test, and its exit status, with FAIL_PRESET failing.
last_line() {
  FAIL_PRESET=$1 PATH="$work/bin:$PATH" sh "$work/tree/scripts/test" \
    >"$work/out" 2>&1 && echo "exit 0" >>"$work/out" || echo "exit $?" >>"$work/out"
  tail -n 2 "$work/out" | sed 's/ ([0-9]* s)$//' | tr '\n' '|'
}
while IFS='|' read -r preset expected; do
  got=$(last_line "$preset")
  [ "$got" = "$expected" ] || {
    echo "scripts/test with '$preset' failing ends with '$got', not '$expected'"
    fail=1
  }
done <<'CASES'
none|scripts/test: debug passed, lint passed, valgrind passed, asan+ubsan passed, tsan passed, fuzz passed, packages passed|exit 0|
tsan|scripts/test: debug passed, lint passed, valgrind passed, asan+ubsan passed, tsan FAILED, fuzz not run, packages not run|exit 1|
dev|scripts/test: debug FAILED, lint not run, valgrind not run, asan+ubsan not run, tsan not run, fuzz not run, packages not run|exit 1|
CASES
[ "$fail" = 0 ] && echo "scripts/test: its last line names every stage and its verdict"
exit $fail
