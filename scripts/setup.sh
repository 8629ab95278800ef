#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking Drovix2 needs.
# Idempotent: apt-get runs only when something is missing. Also unpacks the FTP servers
# that conflict with ProFTPD as Debian packages into tools/ftpd (see docs/platform.md).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build ccache pkg-config git ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  libcrypto++-dev libpcre2-dev libpugixml-dev libcurl4-openssl-dev libssl-dev
  libsystemd-dev libmicrohttpd-dev libasound2-dev
  clang libclang-rt-14-dev
  qt6-base-dev xvfb fonts-dejavu-core
  proftpd-core proftpd-mod-crypto openssl
  python3 python3-pyftpdlib python3-aiosmtpd python3-openssl python3-prometheus-client
  curl coreutils procps psmisc lsof hyperfine rsync lftp wrk inotify-tools
  lintian desktop-file-utils systemd
  rclone libarchive-zip-perl
  poppler-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# vsftpd and pure-ftpd conflict with proftpd as packages: unpack them privately.
ftpd="$here/tools/ftpd"
if [ ! -x "$ftpd/usr/sbin/vsftpd" ] || [ ! -x "$ftpd/usr/sbin/pure-ftpd" ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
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
