#!/usr/bin/env bash
# Side by side, in one run: our file checksums against sha1sum, sha256sum, md5sum and cksum
# (CRC), and our AES-CBC file encryption against `openssl enc`, over one page-cached file.
# Usage: bench/compare-crypto.sh [BUILD_DIR] [SIZE_MIB]
set -euo pipefail

build=${1:-build}
size_mib=${2:-512}
tool="$build/bench/bench_CryptoFileTool"
[[ -x $tool ]] || { echo "missing $tool (build with benchmarks on)" >&2; exit 1; }
runs=5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/sample.bin"
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$file"
cat "$file" >/dev/null  # into the page cache

# Best wall time of $runs runs of a command, in seconds.
best() {
    local best_ns=0 start end t
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        "$@" >/dev/null
        end=$(date +%s%N)
        t=$((end - start))
        if ((best_ns == 0 || t < best_ns)); then best_ns=$t; fi
    done
    awk -v n="$best_ns" 'BEGIN { printf "%.6f", n / 1e9 }'
}

row() {  # label, peer seconds, our seconds
    awk -v l="$1" -v p="$2" -v o="$3" -v m="$size_mib" 'BEGIN {
        printf "%-28s peer %7.0f MiB/s   ours %7.0f MiB/s   ours/peer speed %.2f\n",
               l, m / p, m / o, p / o }'
}

echo "File: $size_mib MiB, best of $runs runs each"
row "SHA-1 vs sha1sum" "$(best sha1sum "$file")" "$(best "$tool" hash 0 "$file")"
row "SHA-256 vs sha256sum" "$(best sha256sum "$file")" "$(best "$tool" hash 1 "$file")"
row "MD5 vs md5sum" "$(best md5sum "$file")" "$(best "$tool" hash 5 "$file")"
row "CRC-32 vs cksum" "$(best cksum "$file")" "$(best "$tool" hash 9 "$file")"

# AES-256-CBC both ways to /dev/null; our key is SHA-256 of salt + pass phrase.
key=$(printf '%064x' 1)
iv=$(printf '%032x' 2)
row "AES-256-CBC vs openssl enc" \
    "$(best openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$file" -out /dev/null)" \
    "$(best "$tool" encrypt 1 15 "bench pass phrase" "$file" /dev/null)"
"$tool" encrypt 1 15 "bench pass phrase" "$file" "$work/sample.crypto"
openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$file" -out "$work/sample.openssl"
row "AES-256-CBC decrypt vs openssl" \
    "$(best openssl enc -d -aes-256-cbc -K "$key" -iv "$iv" -in "$work/sample.openssl" -out /dev/null)" \
    "$(best "$tool" decrypt 1 15 "bench pass phrase" "$work/sample.crypto" /dev/null)"
