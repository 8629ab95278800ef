#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Drovix2 and starts the desktop program on the example
# configuration in examples/desktop.
# The example is copied once to build/example-desktop (ignored by git), so the repository stays
# clean while the program saves its settings and logs; delete that folder to start afresh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DDROVIX2_DESKTOP=ON -DDROVIX2_TESTS=OFF -DDROVIX2_BENCH=OFF >/dev/null
cmake --build "$here/build" -j "$(nproc)" --target Drovix2
home="$here/build/example-desktop"
if [ ! -e "$home/Drovix2.ini" ]; then
    mkdir -p "$home"
    cp "$here/examples/desktop/Drovix2.ini" "$home/"
fi
mkdir -p "$home"/{scans,handed-over,inbox,outbox,reports,archive,old-share}
echo "Drovix2 runs on $home: drop files into scans/, inbox/ or reports/ there."
exec "$here/build/Drovix2" --home "$home" "$@"
