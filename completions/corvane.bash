# SPDX-License-Identifier: Apache-2.0
# bash completion for corvane: commands, each command's options, and file
# names where a command takes a file. Installed as
# share/bash-completion/completions/corvane.

# One line per option: COMMAND OPTION [ARGUMENT], where ARGUMENT is `file`
# (complete file names) or `value` (anything: nothing to complete). COMMAND
# `-` is the tool itself, with no command.
_corvane_options='
- --help
- --version
- -q
- --quiet
seal -o file
seal -a
seal --armor
seal --from value
seal --to value
seal --subject value
seal --expires value
seal --user-flag
seal --passphrase-file file
seal --passphrase-fd value
seal --no-passphrase
seal --allow-weak
seal --explain
open -o file
open --passphrase-file file
open --passphrase-fd value
open --no-passphrase
open --pick value
armor -o file
dearmor -o file
dearmor --pick value
inspect --json
keygen -o file
keygen --force
bench -n value
passphrase --words value
passphrase -o file
passphrase --force
'
# The commands and whether they read an INPUT file.
_corvane_commands='seal:input open:input armor:input dearmor:input
inspect:input keygen bench passphrase'

# File names, quoted and with ~ expanded by bash-completion where it is loaded.
_corvane_files() {
  if declare -F _filedir >/dev/null; then
    _filedir
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$1")
    compopt -o filenames 2>/dev/null
  fi
}

_corvane() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion || return
  else
    cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
  fi

  # The command is the first word after the tool's name that is not an
  # option.
  local command=- i entry
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
    -*) ;;
    *) command=${words[i]}; break ;;
    esac
  done

  local options="" argument="" name opt kind
  while read -r name opt kind; do
    [ "$name" = "$command" ] || continue
    options="$options $opt"
    [ "$opt" = "$prev" ] && argument=${kind:-none}
  done <<<"$_corvane_options"
  # Every command has its own help.
  [ "$command" = - ] || options="$options -h --help"

  case $argument in
  file) _corvane_files "$cur"; return ;;
  value) return ;;
  esac

  if [ "$command" = - ]; then
    local commands=""
    for entry in $_corvane_commands; do commands="$commands ${entry%%:*}"; done
    mapfile -t COMPREPLY < <(compgen -W "$commands $options" -- "$cur")
    return
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  # An INPUT file, for the commands that read one.
  for entry in $_corvane_commands; do
    if [ "$entry" = "$command:input" ]; then
      _corvane_files "$cur"
      return
    fi
  done
}
complete -F _corvane corvane
