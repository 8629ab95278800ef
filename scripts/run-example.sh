#!/usr/bin/env bash
# Sets up a fresh Debian machine (the packages for building and running only, so run it as
# root), builds Drovix2Srv in build/ and runs the service on the example configuration in
# examples/service (foreground; stop it with Ctrl+C).
# The example is copied once to build/example-service (ignored by git), so the repository stays
# clean while the service writes its file ids and logs; delete that folder to start afresh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
# build/ is the programs' own folder (also scripts/run-desktop.sh): no tests, no benchmarks.
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DDROVIX2_TESTS=OFF -DDROVIX2_BENCH=OFF >/dev/null
cmake --build "$here/build" -j "$(nproc)" --target Drovix2Srv
home="$here/build/example-service"
if [ ! -e "$home/Drovix2Srv.ini" ]; then
    mkdir -p "$home"
    cp "$here/examples/service/Drovix2Srv.ini" "$home/"
fi
mkdir -p "$home/inbox" "$home/outbox" "$home/reports" "$home/archive"
echo "Drovix2Srv runs on $home (every 5 seconds):"
echo "  files dropped into $home/inbox go to $home/outbox"
echo "  *.pdf, *.txt and *.csv dropped into $home/reports go to $home/archive"
echo "Logs: $home/Drovix2Srv.log and $home/logs/. Stop with Ctrl+C."
exec "$here/build/Drovix2Srv" --home "$home" "$@"
