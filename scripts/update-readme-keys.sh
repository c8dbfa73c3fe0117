#!/usr/bin/env bash
# Regenerates the README's tables of keys and of consistency rules from
# `bms-cli list --markdown` and `bms-cli rules --markdown`.
# BMS_BUILD_DIR names the build folder (default build); it is built first.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BMS_BUILD_DIR:-build}"
cmake --build "$build" --target bms-cli >/dev/null
table="$(mktemp)"
trap 'rm -f "$table" README.md.new' EXIT
for pair in keys:list rules:rules; do
  marker="${pair%%:*}"
  "$build/cli/bms-cli" "${pair##*:}" --markdown >"$table"
  awk -v table="$table" -v begin="<!-- $marker:begin -->" -v end="<!-- $marker:end -->" '
    $0 == begin { print; while ((getline line < table) > 0) print line; skip = 1; next }
    $0 == end { skip = 0 }
    !skip { print }
  ' README.md >README.md.new
  grep -qx -- "<!-- $marker:end -->" README.md.new || { echo "README.md has no $marker markers" >&2; exit 1; }
  mv README.md.new README.md
done
