#!/usr/bin/env bash
# The scripts as a user first meets them: each answers --help with its
# usage and a wrong argument with what is wrong and its usage, before it
# installs, builds or starts anything; and setup prints, for a user who
# cannot install, the same install command that it runs as root.
set -uo pipefail
scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/../scripts" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAILED: $1" >&2
  failures=$((failures + 1))
}

# expect <label> <exit code> <text the output must hold> <script> [argument...]:
# runs the script (stdout and stderr together) and checks both.
expect() {
  local label=$1 code=$2 text=$3 out rc=0
  shift 3
  out=$(timeout 20 "$scripts/$@" 2>&1 </dev/null) || rc=$?
  ((rc == code)) || fail "$label: exit code $rc, expected $code; it printed:"$'\n'"$out"
  [[ $out == *"$text"* ]] || fail "$label: the output lacks \"$text\"; it printed:"$'\n'"$out"
}

# Every script's --help: its usage on stdout and exit code 0.
for script in run test bench fuzz setup wine-run; do
  expect "$script --help" 0 "Usage: scripts/$script" "$script" --help
done

# A wrong argument: what is wrong, the usage, exit code 2.
# Each row: label | what the output must say | the script and its arguments.
rows=(
  "run, unknown argument|run: unknown argument --x64|run --x64"
  "run, --screenshot without a file|run: --screenshot needs the file|run --screenshot"
  "run, --screenshot then an option|run: --screenshot needs the file|run --screenshot --x86"
  "test, unknown argument|test: unknown argument --rerun-failed|test --rerun-failed"
  "test, -R without a regex|test: -R needs a value|test -R"
  "test, -j not a number|test: -j needs a whole number from 1 to 999, not many|test -j many"
  "bench, unknown argument|bench: unknown argument --help-me|bench --help-me"
  "bench, --reps not a number|bench: --reps needs a whole number|bench --reps seven"
  "bench, --reps below 5|bench: --reps needs a whole number from 5 to 9999|bench --reps 4"
  "bench, --only without a text|bench: --only needs a text|bench --only"
  "fuzz, a limit that is a word|fuzz: the time limit must be a whole number|fuzz --help-me"
  "fuzz, a limit that is 0|fuzz: the time limit must be a whole number|fuzz 0"
  "fuzz, a negative limit|fuzz: the time limit must be a whole number|fuzz -60"
  "fuzz, a limit that overflows|fuzz: the time limit must be a whole number|fuzz 99999999999999999999"
  "fuzz, two limits|fuzz: one time limit at most|fuzz 60 60"
  "fuzz, --jobs without a number|fuzz: --jobs needs a whole number from 1 to 64|fuzz --jobs"
  "fuzz, --jobs 0|fuzz: --jobs needs a whole number from 1 to 64|fuzz 60 --jobs 0"
  "fuzz, --jobs 65|fuzz: --jobs needs a whole number from 1 to 64|fuzz --jobs 65 60"
  "setup, unknown argument|setup: unknown argument '--registre'|setup --registre"
  "setup, two arguments|setup: one argument at most|setup --register --register"
  "test, -j that overflows|test: -j needs a whole number from 1 to 999|test -j 99999999999999999999"
  "bench, --reps that overflows|bench: --reps needs a whole number from 5 to 9999|bench --reps 99999999999999999999"
  "wine-run, no program|wine-run: the program to run is missing|wine-run"
  "wine-run, an option of its own|wine-run: unknown argument --verbose|wine-run --verbose cmd"
)
for row in "${rows[@]}"; do
  IFS='|' read -r label text command <<<"$row"
  read -ra words <<<"$command"
  expect "$label" 2 "$text" "${words[@]}"
  out=$("$scripts/${words[0]}" "${words[@]:1}" 2>&1 >/dev/null </dev/null)
  [[ $out == *"Usage: scripts/${words[0]}"* ]] || fail "$label: no usage on stderr"
done

# An empty argument, which a row's words cannot carry.
for script in run test bench fuzz setup; do
  expect "$script, an empty argument" 2 "Usage: scripts/$script" "$script" ""
done

# Generated wrong arguments, from the structure of each script's own: valid
# options in any order with one broken piece among them (an unknown option,
# an option's value missing at the end, a value that is not what it takes).
# Each must be refused with exit code 2 and the usage, before any build.
RANDOM=${QUENBROOK_SCRIPTS_SEED:-2024}
pick() { local items=("$@"); echo "${items[RANDOM % ${#items[@]}]}"; }
bad_number() {
  pick "" " " "x" "1e3" "0x10" "+5" "5 " " 5" "-1" "3.5" "1,000" "１２" "99999999999999999999" "0" "000" "7;ls" '$(true)'
}
hostile() {
  case $1 in
    run)
      local valid=(--x86 "--screenshot /tmp/quenbrook-never.png")
      local broken=(--screenshot "--screenshot --x86" --x64 -x86 --X86 --screenshot= "" -- -)
      ;;
    bench)
      local valid=(--x64 --x86 --no-naive "--reps 9" "--only listing")
      local broken=("--reps $(bad_number)" --reps --only --naive -reps --x32 "")
      ;;
    test)
      local valid=("-R window" "-E host" "-L window" "-j 2" -V)
      local broken=(-R -E -L -j "-j $(bad_number)" --rerun-failed -VVV --verbose "" -)
      ;;
    fuzz)
      local valid=("--jobs 2")
      local broken=("$(bad_number)" "60 60" --seconds "-- 60" --jobs "--jobs $(bad_number)" "--jobs 65")
      ;;
    setup)
      local valid=(--register)
      local broken=(--registre -r "" --REGISTER --help=1)
      ;;
  esac
  local words=() n=$((RANDOM % 3))
  for ((i = 0; i < n && ${#valid[@]}; i++)); do words+=("$(pick "${valid[@]}")"); done
  # The broken piece goes last when it is an option left without its value.
  words+=("$(pick "${broken[@]}")")
  printf '%s\n' "${words[@]}"
}
for ((case = 0; case < 60; case++)); do
  script=$(pick run bench test fuzz setup)
  args=()
  while IFS= read -r line; do
    # A valid option with its value is two arguments; a broken piece is one.
    if [[ $line == "--screenshot "* || $line == "--reps "* || $line == "--only "* || $line == -[REL]" "* ||
          $line == "-j "* || $line == "--jobs "* ]]; then
      args+=("${line%% *}" "${line#* }")
    else
      args+=("$line")
    fi
  done < <(hostile "$script")
  # fuzz takes one limit: the two-limit piece is two arguments.
  [[ $script == fuzz && ${args[-1]} == "60 60" ]] && args=("${args[@]:0:${#args[@]}-1}" 60 60)
  [[ $script == fuzz && ${args[-1]} == "-- 60" ]] && args=("${args[@]:0:${#args[@]}-1}" -- 60)
  label="generated: $script$(printf ' [%s]' "${args[@]}")"
  rc=0
  out=$(timeout 20 "$scripts/$script" "${args[@]}" 2>&1 </dev/null) || rc=$?
  ((rc == 2)) || fail "$label: exit code $rc, expected 2; it printed:"$'\n'"$out"
  [[ $out == *"Usage: scripts/$script"* ]] || fail "$label: no usage"
  [[ $out != *"ninja"* && $out != *"setup: installing"* && $out != *"setup: creating"* ]] ||
    fail "$label: it went on to build or set up"
done

# setup's two ways in for missing packages. Fake id, dpkg-query and apt-get
# on a PATH that has no sudo: every package is missing, and the recorded
# apt-get stops the script before it makes a prefix.
fakes=$scratch/bin
mkdir -p "$fakes"
for tool in bash dirname basename sed grep cat mktemp rm; do ln -s "$(command -v "$tool")" "$fakes/$tool"; done
printf '#!/bin/bash\nexit 1\n' >"$fakes/dpkg-query"
printf '#!/bin/bash\n[[ $1 == --print-foreign-architectures ]] && echo i386\nexit 0\n' >"$fakes/dpkg"
printf '#!/bin/bash\n[[ $1 == update ]] && exit 0\necho "$*" >"%s/installed"\nexit 1\n' "$scratch" >"$fakes/apt-get"
printf '#!/bin/bash\necho "$FAKE_UID"\n' >"$fakes/id"
chmod +x "$fakes"/dpkg-query "$fakes"/dpkg "$fakes"/apt-get "$fakes"/id

printed=$(FAKE_UID=1000 PATH=$fakes "$scripts/setup" 2>&1 >/dev/null) && fail "setup without root or sudo: exit code 0"
command_line=$(grep -o 'apt-get install.*' <<<"$printed")
[[ $command_line == *"--no-install-recommends"* ]] || fail "setup's printed command lacks --no-install-recommends: $printed"
FAKE_UID=0 PATH=$fakes "$scripts/setup" >/dev/null 2>&1 && fail "setup as root: the failing apt-get did not stop it"
ran=$(cat "$scratch/installed" 2>/dev/null)
# What root runs is the printed command and apt-get's -qq.
[[ "apt-get ${ran/ -qq/}" == "$command_line" ]] ||
  fail "setup runs another install than it prints:"$'\n'"  printed: $command_line"$'\n'"  runs:    apt-get $ran"

((failures == 0)) && echo "All script checks passed."
exit $((failures > 0))
