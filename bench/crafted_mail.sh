#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Makes mails whose structure a parser would hold whole (a folded header field,
# a multipart's preamble and epilogue, an HTML run, attribute and comment) and
# prints the peak memory and the answer of `corvane inspect` on each.
#   bench/crafted_mail.sh [CORVANE [MIB]]
# CORVANE defaults to build/bench/cli/corvane, MIB (the size of the crafted
# structure) to 200. The mails, about 7 * MIB in all, go to a temporary
# directory under $TMPDIR (else /tmp), removed at the end.
set -eu
corvane=${1:-build/bench/cli/corvane}
mib=${2:-200}
[ -x "$corvane" ] || { echo "no tool at $corvane" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs GNU time at /usr/bin/time" >&2; exit 2; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/corvane-crafted.XXXXXX")
trap 'rm -rf "$dir"' EXIT INT TERM
bytes=$((mib * 1048576))

# The fields every mail here starts with, then $1 and the empty line.
head_fields() {
  printf 'From: a@example.org\nTo: b@example.org\nSubject: crafted\n'
  printf 'MIME-Version: 1.0\n%s\n' "$1"
}
# $2 repeated to $bytes bytes.
fill() { yes "$1" | head -c "$bytes"; echo; }
fill_line() { yes "$1" | tr -d '\n' | head -c "$bytes"; }

{ printf 'From: a@example.org\nTo: b@example.org\nX-Folded: start\n'
  fill ' folded'; printf 'Subject: crafted\n\nbody\n'; } >"$dir/header.eml"
multipart='Content-Type: multipart/mixed; boundary=b
'
part='--b
Content-Type: text/plain

hi
'
{ head_fields "$multipart"; fill 'preamble'; printf '%s--b--\n' "$part"; } \
  >"$dir/preamble.eml"
{ head_fields "$multipart"; printf '%s--b--\n' "$part"; fill 'epilogue'; } \
  >"$dir/epilogue.eml"
html='Content-Type: text/html
'
{ head_fields "$html"; printf '<html><body><p>'; fill_line 'word '
  printf '</p></body></html>\n'; } >"$dir/html_words.eml"
{ head_fields "$html"; printf '<html><body><p>'; fill_line 'w'
  printf '</p></body></html>\n'; } >"$dir/html_run.eml"
{ head_fields "$html"; printf '<html><body><p title="'; fill_line 'w'
  printf '">x</p></body></html>\n'; } >"$dir/html_attribute.eml"
{ head_fields "$html"; printf '<html><body><!-- '; fill 'comment'
  printf ' --></body></html>\n'; } >"$dir/html_comment.eml"
# A usual mail of the same size: one base64 attachment.
{ head_fields "$multipart"; printf '%s--b\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\n' "$part"
  head -c $((bytes * 3 / 4)) /dev/zero | base64; printf -- '--b--\n'; } \
  >"$dir/attachment.eml"

printf '| mail (%d MiB of it crafted) | size | peak RSS | exit | answer |\n' "$mib"
printf '|---|---|---|---|---|\n'
for name in header preamble epilogue html_words html_run html_attribute \
            html_comment attachment; do
  mail="$dir/$name.eml"
  set +e
  /usr/bin/time -f '%M' -o "$dir/peak" "$corvane" inspect "$mail" \
    >"$dir/out" 2>"$dir/err"
  code=$?
  set -e
  answer=$(head -n 1 "$dir/err" | sed 's/^corvane: cannot inspect: //')
  [ -n "$answer" ] || answer=$(head -n 1 "$dir/out")
  printf '| %s | %d MiB | %d MiB | %d | %s |\n' "$name" \
    $(($(wc -c <"$mail") / 1048576)) $(($(tail -n 1 "$dir/peak") / 1024)) \
    "$code" "$answer"
done
