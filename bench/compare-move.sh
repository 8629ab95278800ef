#!/usr/bin/env bash
# Moves side by side, in one run, alternating the tools, RUNS times each (default 5), and
# prints the median of each tool and its ratio to the peer:
#   across file systems (input on OTHER_FS, default /dev/shm): 10,000 x 4 KiB and
#   100,000 x 1 KiB in one folder, 10,000 x 4 KiB over 100 sub-folders; Drovix2 with the rule
#   log off and on against `rsync -a --remove-source-files`, `cp -a` + `rm` and, when
#   installed, `rclone move`;
#   within one file system: 10,000 x 4 KiB, one 1 GiB and one 4 GiB file against `mv` + `sync`;
#   encryption of a 1 GiB file (move with AES-256) against `openssl enc` + `sync`.
# Drovix2 (bench_MoveBench: one pass of a rule worker, function move) flushes its copies to
# disk before it deletes an input; rsync, cp and rclone do not, and their "+sync" times add a
# closing `sync`. Peers are timed as whole processes; Drovix2 from the making of its worker
# to the end of its pass.
# SCALE=n divides every file count and size by n for a quick run; ONLY=regex runs the cases
# whose names match.
# Usage: bench/compare-move.sh [build folder] [work folder on the destination file system]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
work=${2:-$(mktemp -d "${TMPDIR:-/var/tmp}/drovix2-move.XXXXXX")}
other=$(mktemp -d "${OTHER_FS:-/dev/shm}/drovix2-move.XXXXXX")
runs=${RUNS:-5}
scale=${SCALE:-1}
mover="$build/bench/bench_MoveBench"
[ -x "$mover" ] || { echo "missing $mover (build the bench target first)" >&2; exit 1; }
command -v rsync >/dev/null || { echo "rsync missing: run scripts/setup.sh" >&2; exit 1; }
have_rclone=$(command -v rclone >/dev/null && echo 1 || echo 0)
trap 'rm -rf "$work" "$other"' EXIT
mkdir -p "$work"

make_flat() {  # folder count size
  mkdir -p "$1"
  head -c $(($2 * $3)) /dev/urandom | (cd "$1" && split -b "$3" -d -a 6 - f)
}
make_tree() {  # folder count size: count files over 100 sub-folders
  local d
  for d in $(seq -w 1 100); do make_flat "$1/d$d" $(($2 / 100)) "$3"; done
}
make_big() { mkdir -p "$1"; head -c "$2" /dev/urandom > "$1/big.dat"; }

files_in() { find "$1" -type f | wc -l; }
check() {  # source destination files
  [ "$(files_in "$2")" -eq "$3" ] && [ "$(files_in "$1")" -eq 0 ] ||
    { echo "bad result in $2 (source $(files_in "$1"), destination $(files_in "$2"))" >&2; exit 1; }
}

ms() { date +%s%N; }
# One timed run of a tool: prints "seconds seconds-with-sync".
run_tool() {  # tool src dst
  local tool=$1 src=$2 dst=$3 start end synced
  local took=""
  start=$(ms)
  case $tool in
    drovix2) took=$("$mover" "$src" "$dst" $extra) ;;
    drovix2-log) took=$("$mover" "$src" "$dst" log $extra) ;;
    rsync) rsync -a --remove-source-files "$src/" "$dst/" ;;
    cp+rm) cp -a "$src/." "$dst/" && find "$src" -type f -delete ;;
    rclone) rclone move --quiet "$src" "$dst" ;;
    mv) mv "$src"/* "$dst"/ ;;
    openssl) openssl enc -aes-256-cbc -K "$(printf '%064x' 1)" -iv "$(printf '%032x' 2)" \
               -in "$src/big.dat" -out "$dst/big.dat" && rm "$src/big.dat" ;;
  esac
  end=$(ms)
  # Drovix2 prints the time of its worker and pass (the bench's own set-up left out).
  case $tool in
    drovix2*) end=$((start + $(printf '%.0f' "$(bc -l <<<"$took * 1000000000")"))); synced=$end ;;
    *) sync; synced=$(ms) ;;
  esac
  echo "$(((end - start) / 1000000)) $(((synced - start) / 1000000))"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# case name, source root, maker + arguments, expected files, tools...
run_case() {
  local name=$1 root=$2 maker=$3 args=$4 files=$5; shift 5
  [[ -n ${ONLY:-} && ! $name =~ $ONLY ]] && return 0
  local tools=("$@") tool run src dst
  declare -A plain synced
  for run in $(seq "$runs"); do
    for tool in "${tools[@]}"; do
      src=$root/src dst=$work/dst
      rm -rf "$src" "$dst"; mkdir -p "$dst"
      # shellcheck disable=SC2086
      $maker "$src" $args; sync
      read -r p s < <(run_tool "$tool" "$src" "$dst")
      check "$src" "$dst" "$files"
      plain[$tool]+="$p "; synced[$tool]+="$s "
    done
  done
  rm -rf "$root/src" "$work/dst"
  local ours peer
  ours=$(tr ' ' '\n' <<<"${plain[${tools[0]}]}" | grep . | median)
  for tool in "${tools[@]}"; do
    local mp ms_
    mp=$(tr ' ' '\n' <<<"${plain[$tool]}" | grep . | median)
    ms_=$(tr ' ' '\n' <<<"${synced[$tool]}" | grep . | median)
    peer=$ms_
    printf '| %s | %s | %.3f | %.3f | %s |\n' "$name" "$tool" "$(bc -l <<<"$mp / 1000")" \
      "$(bc -l <<<"$ms_ / 1000")" \
      "$(case $tool in drovix2*) echo "-" ;; *) printf '%.2f' "$(bc -l <<<"$ours / $peer")" ;; esac)"
  done
}

n4k=$((10000 / scale)) n1k=$((100000 / scale))
gib=$((1024 * 1024 * 1024 / scale))
across=(drovix2 drovix2-log rsync cp+rm)
[ "$have_rclone" = 1 ] && across+=(rclone)
echo "Medians of $runs runs, seconds; ratio = drovix2 (log off) / peer with sync"
echo "| case | tool | seconds | with sync | drovix2 / peer |"
echo "|---|---|---|---|---|"
extra=""
run_case "across: $n4k x 4 KiB" "$other" make_flat "$n4k 4096" "$n4k" "${across[@]}"
run_case "across: $n1k x 1 KiB" "$other" make_flat "$n1k 1024" "$n1k" "${across[@]}"
extra="tree"
run_case "across: $n4k x 4 KiB in 100 folders" "$other" make_tree "$n4k 4096" "$n4k" "${across[@]}"
extra=""
run_case "within: $n4k x 4 KiB" "$work" make_flat "$n4k 4096" "$n4k" drovix2 mv
run_case "within: 1 x $((gib >> 20)) MiB" "$work" make_big "$gib" 1 drovix2 mv
run_case "within: 1 x $((4 * gib >> 20)) MiB" "$work" make_big "$((4 * gib))" 1 drovix2 mv
extra="encrypt"
run_case "encrypt: 1 x $((gib >> 20)) MiB" "$work" make_big "$gib" 1 drovix2 openssl
