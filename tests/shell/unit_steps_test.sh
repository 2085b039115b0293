#!/usr/bin/env bash
# The steps remote-backup@.service runs around the tool (the record of good
# archives, retention, the metrics file), run as systemd runs them: the
# service file's own Exec lines, its directories and its environment, as the
# unit's account, the post-start steps only after a run that exited 0. A
# stand-in for the tool writes the archive of a good run, of a failed one
# (tar failed, the file was still downloaded), or none. Each case plants a
# folder (another account's files in a shared 1777 folder, names with line
# feeds, failure streaks, an older package's folder) and checks what is left;
# metrics files are read by the node exporter's textfile collector, under a
# French LANG and for escaped instance names. Needs root and its own world:
#   tests/lab/own_world.sh tests/shell/unit_steps_test.sh packaging
#
# Scripts for another shell, and the ${NAME} words of the service, are
# single-quoted on purpose (SC2016).
# shellcheck disable=SC2016
set -uo pipefail
packaging=$(readlink -f "$1")
service=$packaging/systemd/remote-backup@.service
[[ -f $service ]] || { echo "FAIL: no $service"; exit 1; }
collector=$(dirname "$(readlink -f "$0")")/../lab/textfile_collector.sh
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

account=64951 # the unit's account: any account but root
other=65534   # another local user (nobody)
as() {
  local uid=$1
  shift
  setpriv --reuid="$uid" --regid="$uid" --clear-groups -- "$@"
}

failures=0
fail() {
  echo "FAIL: $case_name: $*"
  failures=$((failures + 1))
}

# A French locale of the test's own, numbers written with a decimal comma:
# compiled while the retention cases run.
locales=$work/locales
mkdir "$locales"
localedef -i fr_FR -f UTF-8 "$locales/fr_FR.UTF-8" 2>/dev/null &
compiling=$!
french=(LANG=fr_FR.UTF-8 LOCPATH="$locales")
french_locale_ready() {
  wait "$compiling"
  [[ $(env "${french[@]}" awk 'BEGIN { printf "%.1f", 1 }') == 1,0 ]]
}

# --- the unit, as systemd runs it.
service_values() { sed -n "s/^$1=//p" "$service"; }

# start_case NAME shared|private: a fresh instance "nas" whose local folder
# is shared (root's, mode 1777, as /tmp) or the account's own (0700).
start_case() {
  case_name=$1
  local dir
  dir=$(mktemp -d "$work/case.XXXXXX")
  chmod 755 "$dir"
  folder=$dir/archives
  if [[ $2 == shared ]]; then
    install -d -m 1777 "$folder"
  else
    install -d -o "$account" -g "$account" -m 700 "$folder"
  fi
  metrics=$dir/metrics
  install -d -o "$account" -g "$account" -m 755 "$metrics"
  runtime=$dir/run
  state=$dir/lib
  journal=$dir/journal
  instance=nas
  keep=
  language=(LANG=C.UTF-8)
  # The runs' clock: two days back, a minute a run. Planted files are
  # older than every run (an hour before the first).
  clock=$(($(date +%s) - 2 * 86400))
  made=()
}
long_ago() { echo "@$((clock - 3600))"; }

# The words of one Exec line as systemd passes them: specifiers, then
# ${NAME} words, replaced; the steps taken from the tree.
exec_words() {
  local word name
  local -a words
  read -r -a words <<<"$1"
  command_words=()
  for word in "${words[@]}"; do
    word=${word//%t/$runtime}
    word=${word//%S/$state}
    word=${word//%i/$instance}
    case $word in
      '${'*'}')
        name=${word:2:-1}
        word=${environment[$name]-}
        ;;
    esac
    command_words+=("${word/#\/usr\/lib\/remote-backup\//$packaging/unit-steps/}")
  done
}

# run_step LINE [NAME=VALUE...]: one Exec line as the account, with the
# unit's environment and the values given.
run_step() {
  local line=$1
  shift
  exec_words "$line"
  local -a pairs=()
  local name
  for name in "${!environment[@]}"; do pairs+=("$name=${environment[$name]}"); done
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "${pairs[@]}" "$@" \
    setpriv --reuid="$account" --regid="$account" --clear-groups -- "${command_words[@]}" >>"$journal" 2>&1
}

# run good|failed|refused [SIZE] [HOOK]: one start of the unit. The tool's
# stand-in writes an archive of SIZE bytes (not for "refused": a run that
# never reached the download) and exits 0 for "good" only; HOOK runs after
# it, before the post-start steps. Sets unit_result as systemd would.
run() {
  local outcome=$1 size=${2:-100} hook=${3:-} line status=0 word
  declare -gA environment=()
  for word in $(service_values Environment); do environment[${word%%=*}]=${word#*=}; done
  # The instance's file.
  environment[LOCAL_FOLDER]=$folder
  environment[KEEP]=$keep
  environment[METRICS_FOLDER]=$metrics
  for word in "${language[@]}"; do environment[${word%%=*}]=${word#*=}; done
  for word in $(service_values RuntimeDirectory); do install -d -o "$account" -m 700 "$runtime/${word//%i/$instance}"; done
  for word in $(service_values StateDirectory); do install -d -o "$account" -m 700 "$state/${word//%i/$instance}"; done
  while read -r line; do run_step "$line" || status=$?; done < <(service_values ExecStartPre)
  clock=$((clock + 60))
  touch -d "@$clock" "$runtime/remote-backup/$instance/started"
  if [[ $outcome != refused ]]; then
    local name
    name=backup_$(date -u -d "@$clock" +%Y%m%d_%H%M%S).tar.gz
    as "$account" sh -c 'umask 077 && head -c "$1" /dev/urandom >"$2"' sh "$size" "$folder/$name"
    touch -d "@$((clock + 30))" "$folder/$name"
    made+=("$name")
  fi
  [[ $outcome == good ]] || status=1
  [[ -z $hook ]] || "$hook"
  if ((status == 0)); then
    while read -r line; do
      run_step "$line" || { status=$?; break; }
    done < <(service_values ExecStartPost)
  fi
  unit_result=success
  ((status == 0)) || unit_result=exit-code
  while read -r line; do
    run_step "$line" SERVICE_RESULT="$unit_result" || unit_result=exit-code
  done < <(service_values ExecStopPost)
}

# --- what is left.
owner_name() {
  case $1 in
    "$account") echo account ;;
    "$other") echo other ;;
    0) echo root ;;
    *) echo "uid$1" ;;
  esac
}
# The folder's entries as "OWNER NAME" lines, names quoted (%q), sorted.
listing() {
  local uid name
  find "$folder" -mindepth 1 -maxdepth 1 -printf '%U\0%P\0' |
    while IFS= read -r -d '' uid && IFS= read -r -d '' name; do
      printf '%s %q\n' "$(owner_name "$uid")" "$name"
    done | LC_ALL=C sort
}
# expect_left "OWNER NAME"...: exactly these entries are in the folder.
expect_left() {
  local entry expected
  expected=$(for entry in "$@"; do printf '%s %q\n' "${entry%% *}" "${entry#* }"; done | LC_ALL=C sort)
  [[ $(listing) == "$expected" ]] ||
    fail "the folder holds"$'\n'"$(listing)"$'\n'"expected"$'\n'"$expected"$'\n'"the steps said:"$'\n'"$(cat "$journal" 2>/dev/null)"
}
expect_unit() {
  [[ $unit_result == "$1" ]] || fail "the unit's result is $unit_result, expected $1; the steps said: $(cat "$journal")"
}
plant() { # OWNER NAME: an empty file, older than every run
  as "$1" sh -c 'umask 022 && : >"$1"' sh "$folder/$2"
  touch -h -d "$(long_ago)" "$folder/$2"
}

# --- retention.
retention_cases() {
  start_case "another account's names dated 9999 in a shared folder" shared
  keep=3
  run good
  run good
  for second in 57 58 59; do plant "$other" "backup_99991231_2359$second.tar.gz"; done
  run good
  expect_unit success
  expect_left "account ${made[0]}" "account ${made[1]}" "account ${made[2]}" \
    "other backup_99991231_235957.tar.gz" "other backup_99991231_235958.tar.gz" "other backup_99991231_235959.tar.gz"

  local prefix=.backup_20200101_000000.tar.gz.part-
  start_case "another account's oldest archive and partial file in a shared folder" shared
  keep=1
  plant "$other" backup_19990101_000000.tar.gz
  plant "$other" "${prefix}Zz99Yy"
  run good
  run good
  expect_unit success
  expect_left "account ${made[1]}" "other backup_19990101_000000.tar.gz" "other ${prefix}Zz99Yy"

  start_case "names with a line feed after the partial file's prefix" shared
  as "$account" sh -c 'cd "$1" && echo mine >notes && ln -s notes links' sh "$folder"
  plant "$other" "$prefix"$'\n'notes
  plant "$other" "$prefix"$'\n'links
  plant "$account" "${prefix}Ab12Cd"            # abandoned by a killed run
  plant "$account" "${prefix}Ab-2Cd"            # not a name the tool makes
  plant "$account" "$prefix"$'\n'"Ab12C"        # nor this
  run good
  expect_unit success
  expect_left "account ${made[0]}" "account notes" "account links" "account ${prefix}Ab-2Cd" \
    "account $prefix"$'\n'"Ab12C" "other $prefix"$'\n'notes "other $prefix"$'\n'links

  start_case "a streak of failed runs longer than KEEP" private
  keep=2
  run good
  run good
  run failed
  run refused
  run failed
  run failed
  expect_left "account ${made[0]}" "account ${made[1]}" "account ${made[2]}" "account ${made[3]}" "account ${made[4]}"
  run good
  expect_unit success
  # The two good archives are the newest; the failed runs' are newer than
  # the older of them and stay.
  expect_left "account ${made[1]}" "account ${made[2]}" "account ${made[3]}" "account ${made[4]}" "account ${made[5]}"
  run good
  expect_left "account ${made[5]}" "account ${made[6]}"

  # An upgrade: every archive of the account already there counts as good.
  start_case "an older package's archives and another account's, before any record" shared
  keep=2
  local day
  for day in 01 02 03 04; do plant "$account" "backup_202501${day}_020000.tar.gz"; done
  plant "$other" backup_99991231_235959.tar.gz
  run good
  expect_left "account backup_20250104_020000.tar.gz" "account ${made[0]}" "other backup_99991231_235959.tar.gz"

  start_case "an archive the account cannot remove" private
  keep=1
  run good
  run good 100 folder_read_only
  chmod 700 "$folder"
  expect_unit success
  expect_left "account ${made[0]}" "account ${made[1]}"
  grep -q "Ancienne archive non supprimée : ${made[0]} : " "$journal" || fail "the failed removal is not reported: $(cat "$journal")"

  local value
  for value in 0 007 2x -1; do
    start_case "KEEP=$value" private
    run good
    keep=$value
    run good
    expect_unit exit-code
    expect_left "account ${made[0]}" "account ${made[1]}"
  done
}
# shellcheck disable=SC2317 # a hook that run calls
folder_read_only() { chmod 500 "$folder"; }

# --- metrics.
# The samples the collector took from this case's metrics folder.
scrape() {
  samples=$("$collector" "$metrics" 2>&1) || fail "$samples"$'\n'"the file:"$'\n'"$(cat "$metrics"/*.prom)"
}
# sample NAME LABEL: the value of NAME{backup="LABEL"} (LABEL as the
# exporter escapes it), as a plain number.
sample() {
  local line
  line=$(grep -F "$1{backup=\"$2\"} " <<<"$samples") || { echo missing; return; }
  LC_ALL=C awk -v v="${line##* }" 'BEGIN { printf "%.3f", v }'
}
expect_sample() { # NAME LABEL VALUE
  local got
  got=$(sample "$1" "$2")
  [[ $got == "$3" ]] || fail "$1{backup=\"$2\"} is $got, expected $3"$'\n'"$samples"
}
difference() { LC_ALL=C awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a - b }'; }

metrics_cases() {
  start_case "metrics under a French LANG" private
  language=("${french[@]}")
  run good 300
  scrape
  expect_sample remote_backup_last_run_success nas 1.000
  expect_sample remote_backup_last_archive_size_bytes nas 300.000
  local success_time run_time duration
  success_time=$(sample remote_backup_last_success_timestamp_seconds nas)
  run_time=$(sample remote_backup_last_run_timestamp_seconds nas)
  [[ $success_time == "$run_time" ]] || fail "last success $success_time, last run $run_time"
  duration=$(sample remote_backup_last_run_duration_seconds nas)
  [[ $(difference "$run_time" "$duration") == "$clock.000" ]] ||
    fail "the duration $duration does not end at $run_time from the start $clock"
  run good 500
  scrape
  success_time=$(sample remote_backup_last_success_timestamp_seconds nas)
  run failed 40
  scrape
  expect_sample remote_backup_last_run_success nas 0.000
  expect_sample remote_backup_last_success_timestamp_seconds nas "$success_time"
  expect_sample remote_backup_last_archive_size_bytes nas 40.000
  expect_sample remote_backup_last_good_archive_size_bytes nas 500.000
  expect_sample remote_backup_previous_good_archive_size_bytes nas 300.000
  expect_sample remote_backup_last_failure_timestamp_seconds nas "$(sample remote_backup_last_run_timestamp_seconds nas)"

  start_case "metrics of a file an older package wrote under a French LANG" private
  as "$account" sh -c 'printf "%s\n" "$2" >"$1"' sh "$metrics/remote-backup-nas.prom" \
    'remote_backup_last_success_timestamp_seconds{backup="nas"} 1797386972,793'
  run refused
  scrape
  expect_sample remote_backup_last_success_timestamp_seconds nas 1797386972.793

  # Instance names as systemd's %i gives them ("srv\x2ddata" for srv-data),
  # and one with each character the format escapes; then each name's label
  # as the exporter writes it, escaped again.
  local -a names=('srv\x2ddata' 'backup\x40nas.example.org' $'a"b\nc\\d')
  local -a labels=('srv\\x2ddata' 'backup\\x40nas.example.org' 'a\"b\nc\\d')
  local index
  for index in "${!names[@]}"; do
    start_case "metrics of the instance ${labels[index]}" private
    instance=${names[index]}
    run good 200
    scrape
    expect_sample remote_backup_last_run_success "${labels[index]}" 1.000
    expect_sample remote_backup_last_good_archive_size_bytes "${labels[index]}" 200.000
  done
}

retention_cases
if ! french_locale_ready; then
  echo "FAIL: no French locale to run the steps under (is the locales package installed?)"
  exit 1
fi
metrics_cases
((failures == 0)) && echo "unit steps: all cases pass"
exit $((failures > 0))
