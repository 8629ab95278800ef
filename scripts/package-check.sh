#!/usr/bin/env bash
# Builds the Debian packages from a build folder, runs lintian on them, unpacks them into a
# scratch root and checks the layout, the folders the programs were built for, the hardening of
# the binaries, the control data and the packaged unit's settings and capabilities.
#   scripts/package-check.sh [BUILD_DIR]   (default build-package/, configured here for /usr
#                                           when new; scripts/test.sh passes its own build-test/)
# The packages are left in BUILD_DIR/packages/. Needs what scripts/setup.sh --tests installs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-package}

# A package needs programs built for /usr: they find their folders from the prefix.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX=/usr -DDROVIX2_TESTS=OFF -DDROVIX2_BENCH=OFF >/dev/null
fi
build=$(cd "$build" && pwd)
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
if [ "$prefix" != /usr ]; then
  cmake "$build" -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
fi
cmake --build "$build" -j "$(nproc)"
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB >/dev/null)
mapfile -t debs < <(ls "$build"/packages/*.deb)
[ ${#debs[@]} -gt 0 ] || { echo "FAIL: cpack made no package"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

echo "== lintian"
# Errors and warnings fail the check. Informational tags accepted, and why:
accepted_info=(
  # cpack's strip keeps the .comment section (the compiler's version note); it costs bytes only.
  binary-has-unneeded-section
  # The example configuration's README belongs next to the files it explains.
  package-contains-documentation-outside-usr-share-doc
  # The service runs under systemd only (Type=notify, sd_notify); there is no SysV script.
  package-supports-alternative-init-but-no-init.d-script
  # Configuration keys and trace texts kept exactly as existing files and log readers know
  # them ("CryptoExtention", "Tempory Dir"), and a fragment lintian reads out of machine code.
  spelling-error-in-binary
)
# Any other informational tag is shown for review; it does not fail the check.
if command -v lintian >/dev/null; then
  status=0
  report=$(lintian --display-info --tag-display-limit 0 "${debs[@]}" 2>&1) || status=$?
  while read -r line; do
    case "$line" in
      E:* | W:*) fail "lintian: $line" ;;
      I:*)
        tag=$(echo "$line" | awk '{print $3}')
        if printf '%s\n' "${accepted_info[@]}" | grep -qxF "$tag"; then
          echo "accepted: $line"
        else
          echo "REVIEW (informational, not accepted yet): $line"
        fi
        ;;
    esac
  done <<<"$report"
  [ "$status" -eq 0 ] || grep -q '^[EW]:' <<<"$report" || fail "lintian ended with status $status"
else
  fail "lintian is not installed (scripts/setup.sh --tests installs it)"
fi

echo "== control data"
for deb in "${debs[@]}"; do
  package=$(dpkg-deb -f "$deb" Package)
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "$package: Depends: $depends"
  case "$depends" in *libc6*) ;; *) fail "$package: no library dependencies from dpkg-shlibdeps" ;; esac
  case "$depends" in *-dev*) fail "$package depends on a development package" ;; esac
done
service_deb=$(ls "$build"/packages/drovix2_*.deb)
dpkg-deb -f "$service_deb" Depends | grep -q adduser || fail "drovix2 does not depend on adduser"
dpkg-deb -f "$service_deb" Depends | grep -q 'libqt6' && fail "the service package pulls in Qt"
# Sounds load ALSA when a rule plays one; a server has no audio.
dpkg-deb -f "$service_deb" Depends | grep -q 'libasound' && fail "the service package pulls in ALSA"

echo "== layout"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done
expected=(
  usr/sbin/Drovix2Srv
  lib/systemd/system/Drovix2Service.service
  usr/share/man/man8/Drovix2Srv.8.gz
  usr/share/drovix2/examples/service/Drovix2Srv.ini
  usr/share/doc/drovix2/copyright
  usr/share/doc/drovix2/changelog.gz
  usr/share/doc/drovix2/README.md
)
if ls "$build"/packages/drovix2-desktop_*.deb >/dev/null 2>&1; then
  expected+=(
    usr/bin/Drovix2
    usr/share/applications/drovix2.desktop
    usr/share/icons/hicolor/scalable/apps/drovix2.svg
    usr/share/man/man1/Drovix2.1.gz
    usr/share/drovix2/examples/desktop/Drovix2.ini
    usr/share/drovix2/languages/English.xml
    usr/share/drovix2/languages/Deutsch.xml
    usr/share/doc/drovix2-desktop/copyright
  )
fi
for path in "${expected[@]}"; do
  [ -e "$root/$path" ] || fail "$path is not in the packages"
done
for program in usr/sbin/Drovix2Srv usr/bin/Drovix2; do
  [ -e "$root/$program" ] || continue
  [ -x "$root/$program" ] || fail "$program is not executable"
  "$root/$program" --version >/dev/null || fail "$program --version does not run"
done
# Nothing outside the folders a package may use.
while read -r path; do
  case "$path" in
    ./usr/bin/* | ./usr/sbin/* | ./usr/share/* | ./lib/systemd/system/*) ;;
    *) fail "unexpected file $path" ;;
  esac
done < <(cd "$root" && find . -type f)
if command -v desktop-file-validate >/dev/null && [ -e "$root/usr/share/applications/drovix2.desktop" ]; then
  desktop-file-validate "$root/usr/share/applications/drovix2.desktop" || fail "desktop entry"
fi
find "$root" -maxdepth 4 -type d | sed "s|^$root||" | sort | sed -n '2,$p' | head -40

echo "== folders the programs were built for"
# Nothing may keep a folder of an earlier /usr/local configuration.
grep -rl /usr/local "$root" && fail "files name /usr/local"
"$root/usr/sbin/Drovix2Srv" --help | grep -q "an installed copy uses$" &&
  "$root/usr/sbin/Drovix2Srv" --help | grep -q "^/var/lib/drovix2)" ||
  fail "Drovix2Srv is not built for the program folder /var/lib/drovix2"
for page in usr/share/man/man8/Drovix2Srv.8.gz; do
  zcat "$root/$page" | grep -q '^\.I /var/lib/drovix2$' || fail "$page does not name /var/lib/drovix2"
done

echo "== hardening"
# As dpkg-buildflags gives them: PIE, full RELRO (BIND_NOW), stack protector, _FORTIFY_SOURCE.
for program in usr/sbin/Drovix2Srv usr/bin/Drovix2; do
  [ -e "$root/$program" ] || continue
  elf=$root/$program
  readelf -hW "$elf" | grep -q 'Type:.*DYN' || fail "$program is no PIE"
  readelf -lW "$elf" | grep -q GNU_RELRO || fail "$program has no RELRO"
  readelf -dW "$elf" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || fail "$program is not linked with -z now"
  symbols=$(readelf --dyn-syms -W "$elf")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
  grep -Eq '__[a-z0-9_]+_chk(@| )' <<<"${symbols//__stack_chk_fail/}" ||
    fail "$program calls no fortified function (_FORTIFY_SOURCE)"
  readelf -dW "$elf" | grep NEEDED | grep -q libasound && fail "$program links ALSA"
  echo "$program: PIE, RELRO, BIND_NOW, stack protector, fortified"
done

echo "== packaged unit"
unit=$root/lib/systemd/system/Drovix2Service.service
for setting in "ExecStart=/usr/sbin/Drovix2Srv --home /var/lib/drovix2" User=drovix2 \
  StateDirectory=drovix2 StateDirectoryMode=0750 Restart=on-failure StartLimitBurst=5 \
  AmbientCapabilities=CAP_LEASE CapabilityBoundingSet=CAP_LEASE NoNewPrivileges=yes \
  ProtectSystem=strict Alias=drovix2.service WantedBy=multi-user.target; do
  grep -qxF "$setting" "$unit" || fail "the unit lacks $setting"
done
grep -q '^ReadWritePaths=' "$unit" && fail "the unit makes a folder writable besides its StateDirectory"
# The exposure systemd-analyze gives the unit now (1.6), and no more.
status=0
bash "$here/packaging/check-unit.sh" "$unit" "$root/usr/sbin/Drovix2Srv" 16 || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ] || fail "the packaged unit"

if [ "$failures" -ne 0 ]; then
  echo "package check: $failures failure(s)"
  exit 1
fi
echo "package check: ${debs[*]##*/} are fine"
