# fish completion for vornikctl: its commands and options, the mount points of the listed volumes
# for unmount and holders, the drive names for eject.

# The lines of "vornikctl list OPTION"; a drive that stopped answering cannot hold the shell
# past 5 seconds.
function __vornikctl_listed
    timeout 5 vornikctl list $argv[1] 2>/dev/null
end

set -l commands list holders unmount eject watch
complete -c vornikctl -f
complete -c vornikctl -n "not __fish_seen_subcommand_from $commands" -s h -l help -d 'Print the commands and options'
complete -c vornikctl -n "not __fish_seen_subcommand_from $commands" -l version -d 'Print the version'
complete -c vornikctl -n "not __fish_seen_subcommand_from $commands" -a list -d 'The external drives and their volumes'
complete -c vornikctl -n "not __fish_seen_subcommand_from $commands" -a holders -d 'Who holds a volume, a file or a folder'
complete -c vornikctl -n "not __fish_seen_subcommand_from $commands" -a unmount -d 'Unmount one external volume'
complete -c vornikctl -n "not __fish_seen_subcommand_from $commands" -a eject -d 'Unmount every volume of a drive and eject it'
complete -c vornikctl -n "not __fish_seen_subcommand_from $commands" -a watch -d 'Print each unmount or eject another program requests'

complete -c vornikctl -n '__fish_seen_subcommand_from list' -l json -d 'Print JSON'
complete -c vornikctl -n '__fish_seen_subcommand_from list' -l mount-points -d 'Only the mount points'
complete -c vornikctl -n '__fish_seen_subcommand_from list' -l drive-names -d 'Only the drive names'

complete -c vornikctl -n '__fish_seen_subcommand_from holders' -l json -d 'Print JSON'
complete -c vornikctl -n '__fish_seen_subcommand_from holders' -l all -d 'Include kernel threads'
complete -c vornikctl -n '__fish_seen_subcommand_from holders' -F -a '(__vornikctl_listed --mount-points)' -d 'Mount point'

complete -c vornikctl -n '__fish_seen_subcommand_from unmount eject' -l force -d 'Even when busy or not responding'
complete -c vornikctl -n '__fish_seen_subcommand_from unmount eject' -l json -d 'Print JSON'
complete -c vornikctl -n '__fish_seen_subcommand_from unmount' -a '(__vornikctl_listed --mount-points)' -d 'Mount point'
complete -c vornikctl -n '__fish_seen_subcommand_from eject' -a '(__vornikctl_listed --drive-names)' -d 'Drive'
