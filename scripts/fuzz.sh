#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/*Fuzz.cpp) with clang, AddressSanitizer and UBSan in
# build-fuzz/, and runs each on its seed corpus (tests/fuzz/corpus/<Name>/) for a while.
#   scripts/fuzz.sh                       every target, 60 s each
#   scripts/fuzz.sh --seconds 5           every target, 5 s each (what CI runs)
#   scripts/fuzz.sh --seconds 3600 MaskFuzz   one target for an hour
# New interesting inputs collect in build-fuzz/corpus/<Name>/; a crash, leak or hang leaves its
# input in build-fuzz/artifacts/ and ends the script with an error. Reproduce it with
#   build-fuzz/tests/fuzz/fuzz_<Name> build-fuzz/artifacts/<file>
# and turn it into a regression test before fixing it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=60
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --no-setup) no_setup=1; shift ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ -n "${no_setup:-}" ] || bash "$here/scripts/setup.sh" --tests

build="$here/build-fuzz"
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$here"/tests/fuzz/*Fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDROVIX2_FUZZ=ON -DDROVIX2_TESTS=OFF -DDROVIX2_BENCH=OFF -DDROVIX2_DESKTOP=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/artifacts"
failed=()
for name in "${targets[@]}"; do
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  echo "== $name: ${seconds} s"
  if ! "$build/tests/fuzz/fuzz_$name" "$corpus" "$here/tests/fuzz/corpus/$name" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
        -artifact_prefix="$build/artifacts/$name-" -print_final_stats=1 \
        >"$build/$name.log" 2>&1; then
    failed+=("$name")
    tail -n 40 "$build/$name.log"
  else
    grep -E "stat::number_of_executed_units|cov:" "$build/$name.log" | tail -n 2 || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]} (inputs in $build/artifacts/)"
  exit 1
fi
echo "fuzzing: no problem found in ${#targets[@]} targets"
