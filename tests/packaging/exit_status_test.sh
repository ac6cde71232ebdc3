#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The exit statuses are written once, in the tool's table: corvane(1) must
# list the same codes with the same words as 'corvane --help' (the manual
# may add the library status a code stands for, and capitals and periods).
#   exit_status_test.sh TOOL MAN_PAGE
set -eu
tool=$1
page=$2

# One line per code, "CODE words...", from the help's indented list ...
from_help=$("$tool" --help | sed '1,/^Exit status:$/d' | awk '
  /^  [0-9]+  / { if (line != "") print line; sub(/^  /, ""); line = $0; next }
  { sub(/^ +/, ""); line = line " " $0 }
  END { if (line != "") print line }' | sed 's/^\([0-9]*\)  */\1 /')

# ... and from the manual's section, its roff undone.
from_page=$(sed -n '/^\.SH EXIT STATUS$/,/^\.SH /p' "$page" | sed '1d;$d' |
  sed -e 's/\\-/-/g' -e 's/^\.[BI] //' \
    -e '/^\.[BIR][BIR] /{s/^\.[BIR][BIR] //;s/ //g;}' | awk '
  /^\.TP$/ { if (line != "") print line; line = ""; next }
  line == "" && /^[0-9]+$/ { line = $0; next }
  { line = line " " $0 }
  END { if (line != "") print line }' |
  sed -e 's/ *(CORVANE_[A-Z_]*)//' -e 's/\.$//' \
    -e 's/^\([0-9]*\) \(.\)/\1 \l\2/')

if [ "$from_help" != "$from_page" ]; then
  echo "exit statuses: 'corvane --help' and corvane(1) differ (< help, > manual):"
  printf '%s\n' "$from_help" >"${TMPDIR:-/tmp}/exit-help.$$"
  printf '%s\n' "$from_page" | diff "${TMPDIR:-/tmp}/exit-help.$$" - || true
  rm -f "${TMPDIR:-/tmp}/exit-help.$$"
  exit 1
fi
[ "$(printf '%s\n' "$from_help" | wc -l)" -gt 1 ] || {
  echo "exit statuses: none found in 'corvane --help'"
  exit 1
}
echo "exit statuses: 'corvane --help' and corvane(1) list the same $(printf '%s\n' "$from_help" | wc -l) codes"
