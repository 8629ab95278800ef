#!/usr/bin/env bash
# Installs the Debian packages Drovix2 needs (run it as root, or with sudo at hand):
#   scripts/setup.sh           building the programs and the Debian packages, running them
#                              (scripts/run-example.sh, scripts/run-desktop.sh, the README's
#                              Install section)
#   scripts/setup.sh --tests   also what the tests, the package check, the fuzzers and the
#                              benchmarks need (scripts/test.sh, bench/run): test servers, peers,
#                              lintian, and private copies of the FTP servers in tools/ftpd
# Idempotent: apt-get runs only when something is missing.
#
# Test servers are private: the tests start their own server processes on 127.0.0.1. A package
# that would run one as a system service (proftpd-core starts and enables proftpd.service on
# port 21) is installed without starting it, and its unit is masked and stopped, so setup never
# leaves a server listening on this machine.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tests=0
[ "${1:-}" = "--tests" ] && tests=1

packages=(
  build-essential cmake ninja-build ccache pkg-config git ca-certificates file
  libcrypto++-dev libpcre2-dev libpugixml-dev libcurl4-openssl-dev libssl-dev
  libsystemd-dev libmicrohttpd-dev libasound2-dev
  qt6-base-dev
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb fonts-dejavu-core
  proftpd-core proftpd-mod-crypto openssl
  python3 python3-pyftpdlib python3-aiosmtpd python3-openssl python3-prometheus-client
  curl coreutils procps psmisc lsof hyperfine rsync lftp wrk inotify-tools
  lintian desktop-file-utils systemd
  rclone libarchive-zip-perl
  poppler-utils
)
# Units that test packages enable; the tests run these servers themselves.
test_units=(proftpd.service)

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "scripts/setup.sh installs packages: run it as root" >&2; exit 1; }
  sudo=sudo
fi

wanted=("${packages[@]}")
[ "$tests" = 1 ] && wanted+=("${test_packages[@]}")
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # No service a package brings may start while it is installed (invoke-rc.d and
  # deb-systemd-invoke ask policy-rc.d); a policy that is already there is left alone.
  policy=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    policy=/usr/sbin/policy-rc.d
    printf '#!/bin/sh\n# Written by Drovix2 scripts/setup.sh while it installs packages.\nexit 101\n' |
      $sudo tee "$policy" >/dev/null
    $sudo chmod 0755 "$policy"
    trap '$sudo rm -f "$policy"' EXIT
  fi
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  if [ -n "$policy" ]; then
    $sudo rm -f "$policy"
    trap - EXIT
  fi
fi

[ "$tests" = 1 ] || exit 0

# Never a system service: masked (systemctl works on the unit files also where systemd does not
# run), and stopped where it runs.
for unit in "${test_units[@]}"; do
  if [ -e "/lib/systemd/system/$unit" ] && [ "$(systemctl is-enabled "$unit" 2>/dev/null)" != masked ]; then
    echo "setup: masking $unit (the tests start their own server)"
    $sudo systemctl mask --quiet "$unit" 2>/dev/null || $sudo systemctl disable --quiet "$unit" || true
    if [ -d /run/systemd/system ]; then
      $sudo systemctl stop "$unit" || true
    fi
    # The same for a machine that boots with SysV init.
    script=/etc/init.d/${unit%.service}
    if [ -x "$script" ] && command -v update-rc.d >/dev/null; then
      $sudo update-rc.d "${unit%.service}" disable >/dev/null 2>&1 || true
    fi
  fi
done
if command -v ss >/dev/null && [ -n "$(ss -Hltn 'sport = :21' 2>/dev/null)" ]; then
  echo "setup: something listens on port 21; the tests do not need it (ss -ltnp shows what)" >&2
fi

# vsftpd and pure-ftpd conflict with proftpd as packages: unpack them privately.
ftpd="$here/tools/ftpd"
if [ ! -x "$ftpd/usr/sbin/vsftpd" ] || [ ! -x "$ftpd/usr/sbin/pure-ftpd" ]; then
  for lib in libwrap0 libsodium23; do
    dpkg-query -W -f='${Status}' "$lib" 2>/dev/null | grep -q "install ok installed" \
      || $sudo apt-get install -y -qq --no-install-recommends "$lib"
  done
  tmp=$(mktemp -d)
  (cd "$tmp" && apt-get download vsftpd pure-ftpd >/dev/null)
  mkdir -p "$ftpd"
  for deb in "$tmp"/*.deb; do dpkg-deb -x "$deb" "$ftpd"; done
  rm -rf "$tmp"
fi
