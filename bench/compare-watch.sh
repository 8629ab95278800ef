#!/usr/bin/env bash
# Watch mode side by side: drop-to-delivery latency (median, p99) of single files with the
# service's watch on and off and with an inotifywait + mv loop, then the idle cost of 100
# watched rules with nothing to do. Figures go to docs/benchmarks-watch.md by hand.
# Usage: bench/compare-watch.sh [build folder] [files] [idle seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
files=${2:-1000}
idle=${3:-60}
bench="$build/bench/bench_WatchBench"
srv="$build/Drovix2Srv"
[ -x "$bench" ] && [ -x "$srv" ] || { echo "build bench_WatchBench and Drovix2Srv first" >&2; exit 1; }
command -v inotifywait >/dev/null || { echo "inotifywait missing: run scripts/setup.sh" >&2; exit 1; }

echo "== latency, $files files of 1 KiB"
"$bench" latency-service "$srv" 1 5000 "$files" 0
"$bench" latency-service "$srv" 1 60000 "$files" 0
"$bench" latency-inotifywait "$files" 0
# Without the watch a file waits for the cycle's phase: drop one every 250-500 ms instead of
# waiting for each (a pass then finds one or a few files).
"$bench" latency-service "$srv" 0 5000 "$files" 250

echo "== idle, 100 rules on empty folders, ${idle} s"
"$bench" idle "$srv" 100 0 5000 "$idle"
"$bench" idle "$srv" 100 1 5000 "$idle"
"$bench" idle "$srv" 100 1 60000 "$idle"
