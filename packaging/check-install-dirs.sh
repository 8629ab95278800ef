#!/usr/bin/env bash
# Configures the source tree into one scratch build folder three times and checks the folders
# that follow from the install prefix each time:
#   1. no prefix (/usr/local), 2. -DCMAKE_INSTALL_PREFIX=/usr, 3. a program folder given by hand
#   check-install-dirs.sh SOURCE_DIR
# A build folder keeps no folder derived from an earlier prefix; a folder the user set stays.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
failures=0

configure() {
  cmake -S "$source_dir" -B "$build" -G Ninja -DDROVIX2_TESTS=OFF -DDROVIX2_BENCH=OFF \
    -DDROVIX2_DESKTOP=OFF "$@" >"$build/configure.log" 2>&1 || {
    cat "$build/configure.log"
    echo "FAIL: configure $*"
    exit 1
  }
}

# expect STEP HOME UNIT_DIR: the program's built-in home, the packaged unit and where it goes.
expect() {
  local step=$1 home=$2 unit_dir=$3 found
  found=$(sed -n 's/.*kInstalledServiceHome = "\(.*\)\/";/\1/p' "$build/generated/InstallDirs.h")
  [ "$found" = "$home" ] || { echo "FAIL ($step): program folder $found, not $home"; failures=$((failures + 1)); }
  found=$(sed -n 's/^ExecStart=.* --home //p' "$build/packaging/Drovix2Service.service")
  [ "$found" = "$home" ] || { echo "FAIL ($step): the unit runs --home $found, not $home"; failures=$((failures + 1)); }
  grep -q "file(INSTALL DESTINATION \"$unit_dir\"" "$build/packaging/cmake_install.cmake" ||
    { echo "FAIL ($step): the unit is not installed to $unit_dir"; failures=$((failures + 1)); }
  # systemd makes the packaged folder (/var/lib/...) itself; another one is made writable.
  case "$home" in
    /var/lib/*) access="StateDirectory=${home#/var/lib/}" ;;
    *) access="ReadWritePaths=$home" ;;
  esac
  grep -qxF "$access" "$build/packaging/Drovix2Service.service" ||
    { echo "FAIL ($step): the unit lacks $access"; failures=$((failures + 1)); }
  echo "$step: home $home, unit in $unit_dir"
}

unit_dir=$(pkg-config --variable=systemdsystemunitdir systemd 2>/dev/null || true)
configure
expect "no prefix" /usr/local/var/lib/drovix2 /usr/local/lib/systemd/system
configure -DCMAKE_INSTALL_PREFIX=/usr
expect "prefix /usr" /var/lib/drovix2 "${unit_dir:-/lib/systemd/system}"
configure -DCMAKE_INSTALL_PREFIX=/opt/drovix2 -DDROVIX2_SERVICE_HOME=/srv/drovix2
expect "home set by hand" /srv/drovix2 /opt/drovix2/lib/systemd/system
configure -DCMAKE_INSTALL_PREFIX=/usr
expect "prefix /usr, home kept" /srv/drovix2 "${unit_dir:-/lib/systemd/system}"

[ "$failures" -eq 0 ] || { echo "install folders: $failures failure(s)"; exit 1; }
