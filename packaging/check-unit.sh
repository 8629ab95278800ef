#!/usr/bin/env bash
# Installs a systemd unit into a scratch root and checks it there:
#   check-unit.sh UNIT_FILE EXECUTABLE [MAX_EXPOSURE]
# EXECUTABLE is put where the unit's ExecStart expects it. `systemd-analyze verify` must pass
# without a word, and `systemd-analyze security` must rate the unit's exposure at most
# MAX_EXPOSURE (0-100, default 30, which systemd shows as 3.0). Ends with 77 (a skip) where
# systemd-analyze is not installed.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 UNIT_FILE EXECUTABLE [MAX_EXPOSURE]" >&2
  exit 2
fi
unit=$1 executable=$2 max=${3:-30}
if ! command -v systemd-analyze >/dev/null; then
  echo "SKIP: systemd-analyze is not installed, the unit is not checked"
  exit 77
fi
name=$(basename "$unit")

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
# The unit's dependencies (sysinit.target, ...) come from the host's own unit folder.
units=/lib/systemd/system
[ -d "$units" ] || units=/usr/lib/systemd/system
mkdir -p "$root$units"
cp -a "$units/." "$root$units/"
cp "$unit" "$root$units/$name"
start=$(sed -n 's/^ExecStart=//p' "$unit" | head -n 1)
start=${start%% --*}
start=${start//\"/}
install -D -m 0755 "$executable" "$root$start"
while read -r folder; do
  mkdir -p "$root$folder"
done < <(sed -n 's/^ReadWritePaths=//p' "$unit" | tr ' ' '\n' | sed 's/^[-+]//' | grep '^/' || true)

# Man pages are checked on their own; here only the unit counts.
report=$(systemd-analyze verify --man=no --root="$root" "$name" 2>&1) || {
  echo "$report"
  echo "FAIL: systemd-analyze verify rejects $name"
  exit 1
}
if [ -n "$report" ]; then
  echo "$report"
  echo "FAIL: systemd-analyze verify complains about $name"
  exit 1
fi
echo "systemd-analyze verify: $name is clean"

status=0
security=$(systemd-analyze security --offline=yes --root="$root" --threshold="$max" "$name" 2>&1) ||
  status=$?
echo "$security" | grep -E '^✗' || true
echo "$security" | grep 'Overall exposure'
if [ "$status" -ne 0 ]; then
  echo "FAIL: $name is more exposed than $max (of 100) allows"
  exit 1
fi
