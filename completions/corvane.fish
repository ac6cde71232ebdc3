# SPDX-License-Identifier: Apache-2.0
# fish completion for corvane: commands, each command's options, and file
# names where a command takes a file. Installed as
# share/fish/vendor_completions.d/corvane.fish.

set -l commands seal open armor dearmor inspect keygen bench passphrase
# Without a command, only the commands and the tool's own options.
complete -c corvane -f
complete -c corvane -n "not __fish_seen_subcommand_from $commands" -a seal -d 'seal a message into an envelope'
complete -c corvane -n "not __fish_seen_subcommand_from $commands" -a open -d 'open an envelope and write the message'
complete -c corvane -n "not __fish_seen_subcommand_from $commands" -a armor -d 'wrap a binary envelope as armored text'
complete -c corvane -n "not __fish_seen_subcommand_from $commands" -a dearmor -d 'unwrap armored text into a binary envelope'
complete -c corvane -n "not __fish_seen_subcommand_from $commands" -a inspect -d "show an envelope's header without opening it"
complete -c corvane -n "not __fish_seen_subcommand_from $commands" -a keygen -d 'make a key pair'
complete -c corvane -n "not __fish_seen_subcommand_from $commands" -a bench -d 'measure seal-and-open round trips'
complete -c corvane -n "not __fish_seen_subcommand_from $commands" -a passphrase -d 'print a new random passphrase'
complete -c corvane -n "not __fish_seen_subcommand_from $commands" -l help -d 'show the help'
complete -c corvane -n "not __fish_seen_subcommand_from $commands" -l version -d 'show the version'
complete -c corvane -n "not __fish_seen_subcommand_from $commands" -s q -l quiet -d 'show no progress line'

# The commands that read an INPUT file complete file names.
complete -c corvane -n "__fish_seen_subcommand_from seal open armor dearmor inspect" -F
# Every command has its own help.
complete -c corvane -n "__fish_seen_subcommand_from $commands" -s h -l help -d 'show the help'

# One line per option: -r -F takes a file name, -x a value that is not one.
complete -c corvane -n '__fish_seen_subcommand_from seal' -s o -r -F -d 'write the envelope to FILE'
complete -c corvane -n '__fish_seen_subcommand_from seal' -s a -l armor -d 'write armored text'
complete -c corvane -n '__fish_seen_subcommand_from seal' -l from -x -d 'sender'
complete -c corvane -n '__fish_seen_subcommand_from seal' -l to -x -d 'recipient'
complete -c corvane -n '__fish_seen_subcommand_from seal' -l subject -x -d 'subject'
complete -c corvane -n '__fish_seen_subcommand_from seal' -l expires -x -d 'refuse opening after HOURS hours'
complete -c corvane -n '__fish_seen_subcommand_from seal' -l user-flag -d 'set the user flag'
complete -c corvane -n '__fish_seen_subcommand_from seal' -l passphrase-file -r -F -d 'the passphrase is the first line of FILE'
complete -c corvane -n '__fish_seen_subcommand_from seal' -l passphrase-fd -x -d 'the passphrase is read from descriptor N'
complete -c corvane -n '__fish_seen_subcommand_from seal' -l no-passphrase -d 'seal without a passphrase'
complete -c corvane -n '__fish_seen_subcommand_from seal' -l allow-weak -d 'seal with a weak passphrase'
complete -c corvane -n '__fish_seen_subcommand_from seal' -l explain -d 'with -a: a note on how to open it before the text'
complete -c corvane -n '__fish_seen_subcommand_from open' -s o -r -F -d 'write the message to FILE'
complete -c corvane -n '__fish_seen_subcommand_from open' -l passphrase-file -r -F -d 'the passphrase is the first line of FILE'
complete -c corvane -n '__fish_seen_subcommand_from open' -l passphrase-fd -x -d 'the passphrase is read from descriptor N'
complete -c corvane -n '__fish_seen_subcommand_from open' -l no-passphrase -d 'open without asking for a passphrase'
complete -c corvane -n '__fish_seen_subcommand_from open' -l pick -x -d 'the Nth envelope of the input'
complete -c corvane -n '__fish_seen_subcommand_from armor' -s o -r -F -d 'write the text to FILE'
complete -c corvane -n '__fish_seen_subcommand_from dearmor' -s o -r -F -d 'write the envelope to FILE'
complete -c corvane -n '__fish_seen_subcommand_from dearmor' -l pick -x -d 'the Nth envelope of the input'
complete -c corvane -n '__fish_seen_subcommand_from inspect' -l json -d 'one JSON object per envelope'
complete -c corvane -n '__fish_seen_subcommand_from keygen' -s o -r -F -d 'write the pair to FILE'
complete -c corvane -n '__fish_seen_subcommand_from keygen' -l force -d 'replace an existing FILE'
complete -c corvane -n '__fish_seen_subcommand_from bench' -s n -x -d 'the number of round trips'
complete -c corvane -n '__fish_seen_subcommand_from passphrase' -l words -x -d 'the number of words'
complete -c corvane -n '__fish_seen_subcommand_from passphrase' -s o -r -F -d 'write the passphrase to FILE'
complete -c corvane -n '__fish_seen_subcommand_from passphrase' -l force -d 'replace an existing FILE'
