#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# The shell completions: the bash one loaded as bash-completion loads it and
# asked for commands, options and file names; every command and option the
# tool's --help lists completed by all three shells (fish and zsh asked
# themselves where installed); and the zsh file installed where zsh looks
# (packaging.install checks that the files are installed).
#   completion_test.sh TOOL COMPLETIONS_DIR ZSH_INSTALL_DIR
set -u
tool=$1
dir=$2
zsh_install_dir=$3
fail=0
bad() { echo "completion: $*"; fail=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && touch 'a message.txt' envelope.crvn

[ -f /usr/share/bash-completion/bash_completion ] &&
  . /usr/share/bash-completion/bash_completion
. "$dir/corvane.bash"
[ "$(complete -p corvane)" = "complete -F _corvane corvane" ] ||
  bad "complete -p corvane: $(complete -p corvane)"

# The words bash offers for a command line whose last word is being typed.
offers() {
  COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMP_LINE="$*" COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _corvane corvane "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
while IFS='|' read -r line expected; do
  read -ra words <<<"$line"
  [[ $line == *' ' ]] && words+=("")
  got=$(offers "${words[@]}")
  [ "$got" = "$expected" ] || bad "bash: '$line' offers '$got', not '$expected'"
done <<'CASES'
corvane se|seal 
corvane seal --pass|--passphrase-fd --passphrase-file 
corvane seal -o |a message.txt envelope.crvn 
corvane seal --from |
corvane open --passphrase-file env|envelope.crvn 
corvane inspect |a message.txt envelope.crvn 
corvane inspect --|--help --json 
corvane bench |
corvane --v|--version 
corvane --q|--quiet 
corvane --quiet se|seal 
corvane -q seal --pass|--passphrase-fd --passphrase-file 
CASES

# Every command and option of the tool's help, completed by every shell.
commands=$("$tool" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z]\+\) .*/\1/p')
[ -n "$commands" ] || bad "no commands in '$tool --help'"
fish_offers() { fish -c "source $dir/corvane.fish; complete --do-complete '$1'" | cut -f1; }
for command in $commands; do
  offers corvane "${command:0:2}" | grep -qw -- "$command" ||
    bad "bash does not complete the command $command"
  if command -v fish >/dev/null; then
    fish_offers "corvane ${command:0:2}" | grep -qx -- "$command" ||
      bad "fish does not complete the command $command"
  fi
  grep -qE "[\"']$command:" "$dir/_corvane" || bad "zsh does not list the command $command"
  options=$("$tool" "$command" --help | grep -oE '^ +-[a-zA-Z0-9-]+(, --[a-z-]+)?' |
    tr -d ' ' | tr ',' '\n')
  bash_options=$(offers corvane "$command" -)
  [ -z "$(command -v fish)" ] || fish_options=$(fish_offers "corvane $command -")
  # ... and no option the command refuses.
  for option in $bash_options; do
    grep -qx -- "$option" <<<"$options" || bad "bash completes $command $option, which its help does not list"
  done
  if command -v fish >/dev/null; then
    for option in $fish_options; do
      grep -qx -- "$option" <<<"$options" || bad "fish completes $command $option, which its help does not list"
    done
  fi
  zsh_options=$(sed -n "/^    $command)/,/;;/p" "$dir/_corvane" |
    grep -oE "^ +'-[a-zA-Z0-9-]+" | tr -d " '")
  for option in $zsh_options; do
    grep -qx -- "$option" <<<"$options" || bad "zsh completes $command $option, which its help does not list"
  done
  for option in $options; do
    [[ " $bash_options " == *" $option "* ]] ||
      bad "bash does not complete $command $option"
    if command -v fish >/dev/null; then
      grep -qx -- "$option" <<<"$fish_options" || bad "fish does not complete $command $option"
    fi
    # The command's own lines, and the help every command shares.
    sed -n -e "/^    $command)/,/;;/p" -e '/^  help=/p' "$dir/_corvane" |
      grep -qE -- "(^|[{,'])$option([[,}]|$)" ||
      bad "zsh does not complete $command $option"
  done
done

# zsh's own search path holds the directory the install puts _corvane in,
# for the prefixes a Debian zsh knows (/usr for packages, /usr/local).
if command -v zsh >/dev/null; then
  case $zsh_install_dir in
  /usr/share/* | /usr/local/share/*)
    zsh -f -c 'print -l $fpath' | grep -qx -- "$zsh_install_dir" ||
      bad "zsh does not search $zsh_install_dir, where _corvane is installed" ;;
  esac
fi

# zsh, asked at a terminal, where installed. Each read waits for what it
# needs, however slowly zsh starts, rather than for a fixed time; timeout
# ends a zsh that never shows it.
if command -v zsh >/dev/null; then
  mkdir fpath && cp "$dir/_corvane" fpath/
  # Whether zsh, given LINE and a Tab, shows text matching the glob PATTERN.
  zsh_shows() {
    timeout 60 zsh -f -c '
      zmodload zsh/zpty
      zpty z "zsh -f -i"
      zpty -w z "PS1=\"%% \"; fpath=($PWD/fpath \$fpath); autoload -U compinit; compinit -u -D; corvane() { }; print ready-\$((6 * 7))"
      zpty -r z line "*ready-42*" || exit 1
      zpty -w -n z "$1"$'"'"'\t'"'"'
      zpty -r z line "*$2*" || exit 1
      zpty -d z' zsh "$1" "$2" >/dev/null
  }
  zsh_shows 'corvane seal --pass' 'passphrase-f' ||
    bad "zsh: 'corvane seal --pass' is not completed"
  zsh_shows 'corvane ' 'passphrase*print a new random passphrase' ||
    bad "zsh: 'corvane ' does not list the commands"
  zsh_shows 'corvane --quiet seal --pass' 'passphrase-f' ||
    bad "zsh: 'corvane --quiet seal --pass' is not completed"
fi

[ "$fail" = 0 ] && echo "completion: bash, fish and zsh complete every command and option"
exit $fail
