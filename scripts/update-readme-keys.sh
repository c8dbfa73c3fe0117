#!/usr/bin/env bash
# Regenerates the README's table of keys from `bms-cli list --markdown`.
# BMS_BUILD_DIR names the build folder (default build); it is built first.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BMS_BUILD_DIR:-build}"
cmake --build "$build" --target bms-cli >/dev/null
table="$(mktemp)"
trap 'rm -f "$table" README.md.new' EXIT
"$build/cli/bms-cli" list --markdown >"$table"
awk -v table="$table" '
  /^<!-- keys:begin -->$/ { print; while ((getline line < table) > 0) print line; skip = 1; next }
  /^<!-- keys:end -->$/ { skip = 0 }
  !skip { print }
' README.md >README.md.new
grep -q '^<!-- keys:end -->$' README.md.new || { echo "README.md has no keys markers" >&2; exit 1; }
mv README.md.new README.md
