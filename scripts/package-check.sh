#!/usr/bin/env bash
# Builds the Debian packages from a build folder, runs lintian on them, unpacks them into a
# scratch root and checks the layout, the control data and the packaged unit.
#   scripts/package-check.sh [BUILD_DIR]     (default build/; reuses what is built there)
# The packages are left in BUILD_DIR/packages/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)

# A package needs programs built for /usr: they find their folders from the prefix.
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
if command -v lintian >/dev/null; then
  # Errors fail the check; warnings are shown.
  lintian --fail-on error --tag-display-limit 0 "${debs[@]}" || fail "lintian reports errors"
else
  fail "lintian is not installed (scripts/setup.sh installs it)"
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

echo "== packaged unit"
status=0
bash "$here/packaging/check-unit.sh" "$root/lib/systemd/system/Drovix2Service.service" \
  "$root/usr/sbin/Drovix2Srv" || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ] || fail "the packaged unit"

if [ "$failures" -ne 0 ]; then
  echo "package check: $failures failure(s)"
  exit 1
fi
echo "package check: ${debs[*]##*/} are fine"
