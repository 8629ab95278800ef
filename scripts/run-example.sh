#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Drovix2 and runs the service on the example
# configuration in examples/service (foreground; stop it with Ctrl+C).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j "$(nproc)" --target Drovix2Srv
exec "$here/build/Drovix2Srv" --home "$here/examples/service" "$@"
