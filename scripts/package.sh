#!/usr/bin/env bash
# Builds the .deb (Release, in build-package or BMS_BUILD_DIR) and checks it:
# lintian without errors, the desktop file and the AppStream data valid, and
# each program of the unpacked package answering --version.
set -euo pipefail
cd "$(dirname "$0")/.."

BMS_PACKAGE=1 bash scripts/install-deps.sh
build="${BMS_BUILD_DIR:-build-package}"
version=$(sed -n 's/^project(bms-tool VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# The git revision makes each commit's package newer than the one before.
if revisions=$(git rev-list --count HEAD 2>/dev/null) && commit=$(git rev-parse --short HEAD 2>/dev/null); then
  package_version="$version+git$revisions.$commit"
else
  package_version="$version"
fi
# Dates in the changelog and the metadata: the commit's, so a rebuild gives the same files.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBMS_BUILD_TESTS=OFF -DBMS_BUILD_BENCH=OFF \
  -DBMS_PACKAGE_VERSION="$package_version" >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/bms-tool_"$package_version"_*.deb | head -n 1)
echo "Package: $deb"

lintian --fail-on error "$deb"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked"/usr/share/applications/bms-tool.desktop
appstreamcli validate --no-net --explain "$unpacked"/usr/share/metainfo/*.metainfo.xml
for program in bms-tool bms-cli bms-sim bms-bridge; do
  printed=$(QT_QPA_PLATFORM=offscreen "$unpacked/usr/bin/$program" --version)
  case "$printed" in
    *"$package_version") echo "$printed" ;;
    *) echo "$program --version printed \"$printed\", not the package's version $package_version" >&2; exit 1 ;;
  esac
done
echo "Package checks passed: $deb"
