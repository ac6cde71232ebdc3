#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Reads the ELF files of the shipped artefacts and fails unless each carries
# the hardening of a release build: full RELRO (GNU_RELRO and BIND_NOW), a
# non-executable stack, the stack protector and _FORTIFY_SOURCE in use (their
# libc entry points imported), -fcf-protection (the CET markings, IBT and
# shadow stack, where the platform's own start files carry them; else, as on
# Debian 12, where the linked files carry none and the kernel enforces
# nothing, endbr64 at each exported function), and PIE for executables.
#   check_hardening.sh FILE...      (CC: the compiler for the CET probe)
set -eu
fail=0
bad() { echo "$1: $2"; fail=1; file_fail=1; }

# A linked file is marked for CET only if every object in it is, the C
# library's start files included: a probe program shows whether they are.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'int main(void) { return 0; }\n' >"$probe/probe.c"
cet=0
if "${CC:-cc}" -fcf-protection=full -o "$probe/probe" "$probe/probe.c" 2>/dev/null &&
  readelf -nW "$probe/probe" | grep -q 'x86 feature:.*IBT.*SHSTK'; then
  cet=1
else
  echo "the platform's start files carry no CET marking, so no linked file has it and the kernel does not enforce CET: checking endbr64 (-fcf-protection) instead"
fi

for f in "$@"; do
  file_fail=0
  [ -f "$f" ] || { bad "$f" "no such file"; continue; }
  headers=$(readelf -lW "$f")
  dynamic=$(readelf -dW "$f")
  imports=$(readelf --dyn-syms -W "$f" | awk '$7 == "UND" {print $8}' | sed 's/@.*//')

  echo "$headers" | grep -q 'GNU_RELRO' || bad "$f" "no GNU_RELRO segment (-z relro)"
  echo "$dynamic" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW|\(BIND_NOW\)' ||
    bad "$f" "no BIND_NOW (-z now)"
  stack=$(echo "$headers" | awk '$1 == "GNU_STACK" {print $7}')
  [ -n "$stack" ] || bad "$f" "no GNU_STACK header"
  case $stack in *E*) bad "$f" "executable stack" ;; esac
  echo "$imports" | grep -qx '__stack_chk_fail' ||
    bad "$f" "no stack protector (__stack_chk_fail not imported)"
  echo "$imports" | grep -q '^__.*_chk$' ||
    bad "$f" "no _FORTIFY_SOURCE (no __*_chk function imported)"
  if [ "$cet" = 1 ]; then
    readelf -nW "$f" | grep -q 'x86 feature:.*IBT.*SHSTK' ||
      bad "$f" "no CET marking (IBT, SHSTK): an object was built without -fcf-protection"
  else
    # Still visible without the marking: built with -fcf-protection, every
    # exported function begins with the indirect branch target endbr64.
    for address in $(readelf --dyn-syms -W "$f" |
      awk '$4 == "FUNC" && $7 != "UND" {print $2}'); do
      objdump -d --start-address="0x$address" \
        --stop-address="$(printf '0x%x' $((0x$address + 4)))" "$f" |
        grep -q endbr64 || bad "$f" "function at 0x$address: no endbr64 (-fcf-protection)"
    done
  fi
  if echo "$headers" | grep -q 'INTERP'; then
    readelf -hW "$f" | grep -q 'Type:.*DYN' && echo "$dynamic" | grep -q '(FLAGS_1).*PIE' ||
      bad "$f" "executable is not PIE"
  fi
  [ "$file_fail" = 1 ] || echo "$f: hardened"
done
exit $fail
