#!/usr/bin/env bash
# Moves 10,000 files of 4 KiB and one 1 GiB file between two folders of one file system with
# Drovix2's rule worker (bench_MoveBench: one pass, function move, one local destination),
# `rsync -a --remove-source-files` and `cp -a` + `rm`, side by side in one run, and prints
# the times and the ratios. Drovix2 flushes every copy to disk before it deletes the input;
# the peers do not, so each peer is also timed with a closing `sync`.
# Usage: bench/compare-move.sh [build folder] [work folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/drovix2-move.XXXXXX")}
mover="$build/bench/bench_MoveBench"
[ -x "$mover" ] || { echo "missing $mover (build the bench target first)" >&2; exit 1; }
command -v rsync >/dev/null || { echo "rsync missing: run scripts/setup.sh" >&2; exit 1; }
trap 'rm -rf "$work"' EXIT

make_small() {  # 10,000 files of 4 KiB
  mkdir -p "$1"
  head -c $((10000 * 4096)) /dev/urandom | split -b 4096 -d -a 5 - "$1/f"
}
make_large() { mkdir -p "$1"; head -c $((1024 * 1024 * 1024)) /dev/urandom > "$1/big.dat"; }

now() { date +%s.%N; }
timed() {  # prints seconds taken by "$@"
  local start; start=$(now); "$@" >/dev/null; echo "$(now) - $start" | bc -l
}
check() {  # destination complete, source empty
  local count; count=$(find "$2" -type f | wc -l)
  [ "$count" -eq "$3" ] && [ -z "$(find "$1" -type f)" ] || { echo "bad result in $2" >&2; exit 1; }
}

run_case() {  # name maker files
  local name=$1 maker=$2 files=$3 src=$work/src dst=$work/dst
  local t_drovix t_rsync t_rsync_sync t_cp t_cp_sync
  rm -rf "$src" "$dst"; $maker "$src"; mkdir -p "$dst"; sync
  t_drovix=$("$mover" "$src" "$dst"); check "$src" "$dst" "$files"
  rm -rf "$src" "$dst"; $maker "$src"; mkdir -p "$dst"; sync
  t_rsync=$(timed rsync -a --remove-source-files "$src/" "$dst/"); check "$src" "$dst" "$files"
  t_rsync_sync=$(echo "$t_rsync + $(timed sync)" | bc -l)
  rm -rf "$src" "$dst"; $maker "$src"; mkdir -p "$dst"; sync
  t_cp=$(timed bash -c "cp -a '$src/.' '$dst/' && find '$src' -type f -delete"); check "$src" "$dst" "$files"
  t_cp_sync=$(echo "$t_cp + $(timed sync)" | bc -l)
  rm -rf "$src" "$dst"
  printf '%-22s drovix2 %7.2fs | rsync %7.2fs (+sync %7.2fs) | cp+rm %7.2fs (+sync %7.2fs)\n' \
    "$name" "$t_drovix" "$t_rsync" "$t_rsync_sync" "$t_cp" "$t_cp_sync"
  printf '%-22s ratio drovix2/rsync %.2f (with sync %.2f), drovix2/cp+rm %.2f (with sync %.2f)\n' \
    "" "$(echo "$t_drovix / $t_rsync" | bc -l)" "$(echo "$t_drovix / $t_rsync_sync" | bc -l)" \
    "$(echo "$t_drovix / $t_cp" | bc -l)" "$(echo "$t_drovix / $t_cp_sync" | bc -l)"
}

run_case "10000 x 4 KiB" make_small 10000
run_case "1 x 1 GiB" make_large 1
