#!/usr/bin/env bash
# The bash completion of remote-backup: what a Tab offers after each kind of
# word, with and without "=" as a word break.
set -uo pipefail
# shellcheck source=packaging/bash-completion/remote-backup
source "$1"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/.ssh" "$work/keys/sub dir" "$work/keys/saves"
touch "$work/keys/key one" "$work/keys/spare"
cat >"$work/home/.ssh/known_hosts" <<'HOSTS'
# a comment
nas.example.org,192.0.2.10 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA
[nas.example.org]:2222 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA
[backup.example.org]:2222,[192.0.2.20]:2222 ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQ
|1|F1E1KeoE/eEWhi10WpGv4OdiO6Y=|3988QV0VE8wmZL7suNrYQLITLCg= ssh-rsa AAAAB3NzaC1yc2E
@cert-authority *.example.org ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA
*.lan,!gate.lan ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA
$(touch${IFS}pwned) ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA
HOSTS
export HOME=$work/home
cd "$work" || exit 1

failures=0
# check WORDBREAKS EXPECTED WORD... : completes the last word of the line and
# compares the sorted offers, joined by "|".
check() {
    local breaks=$1 expected=$2
    shift 2
    COMP_WORDBREAKS=$breaks
    COMP_WORDS=(remote-backup "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _remote_backup
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd'|')
    if [[ $got != "$expected" ]]; then
        echo "FAIL: remote-backup $* -> '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
}
default=$' \t\n"\'><=;|&(:'
no_equals=$' \t\n"\'><;|&(:'
all_options='--help|--hostname|--local-folder|--password|--port|--private-key|--remote-folder|--username|-h'

check "$default" "$all_options" ''
check "$default" "$all_options" -
check "$default" '--password|--port|--private-key' --p
check "$default" '--remote-folder' --port 22 --r
check "$default" "$all_options" --help ''
# Files for the key, folders for the local folder, spaces kept whole.
check "$default" "keys/key one|keys/saves|keys/spare|keys/sub dir" --private-key keys/
check "$default" "keys/saves|keys/sub dir" --local-folder keys/
check "$default" "keys/saves|keys/sub dir" --local keys/
check "$default" "keys/key one" --priv keys/k
# The joined form: "=" as a word break (bash's default) and as a plain character.
check "$default" "keys/saves|keys/sub dir" --local-folder = keys/
check "$default" "home|keys" --local-folder =
check "$no_equals" "--local-folder=keys/saves|--local-folder=keys/sub dir" --local-folder=keys/
check "$no_equals" "--private-key=keys/key one" --private-key=keys/k
# Host names from known_hosts: brackets and port stripped, each name once;
# hashed lines, markers, patterns and text that looks like a command skipped.
check "$default" "192.0.2.10|192.0.2.20|backup.example.org|nas.example.org" --hostname ''
check "$default" "nas.example.org" --host n
check "$no_equals" "--hostname=192.0.2.10|--hostname=192.0.2.20" --hostname=192
# Values that cannot be known locally, and nothing after "--".
check "$default" "" --port ''
check "$default" "" --remote-folder /
check "$default" "" --hostname x -- -
[[ -e pwned || -e home/pwned ]] && { echo "FAIL: a known_hosts entry was run as a command"; failures=$((failures + 1)); }

HOME=$work/nowhere check "$default" "" --hostname ''

((failures == 0)) && echo "completion: all cases pass"
exit $((failures > 0))
