#!/usr/bin/env bash
# Makes the hand-named seeds of fuzz_profile and fuzz_capture again: real
# profiles written by bms-cli backup and a real capture of a session, both
# against bms-sim, plus damaged variants of each.
#   scripts/fuzz-seeds-files.sh BUILD_DIR [OUT_DIR]
# BUILD_DIR holds the normal (Debug) build; nothing is built here. OUT_DIR
# (default fuzz/corpus) gets fuzz_profile/ and fuzz_capture/; the files
# libFuzzer's merge added (named by content hash) are left alone.
set -euo pipefail
[ $# -ge 1 ] || {
  echo "usage: $0 BUILD_DIR [OUT_DIR]" >&2
  exit 2
}
build=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
out="${2:-fuzz/corpus}"
sim="$build/sim/bms-sim"
cli="$build/cli/bms-cli"
driver="$build/tests/bms-capture-driver"
for f in "$sim" "$cli" "$driver"; do
  [ -x "$f" ] || {
    echo "$f: missing; build $build first" >&2
    exit 1
  }
done
profiles="$out/fuzz_profile"
captures="$out/fuzz_capture"
mkdir -p "$profiles" "$captures"
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts bms-sim with the arguments given; prints its TCP port.
start_sim() {
  local log="$work/sim-${#pids[@]}.log"
  "$sim" --port 0 "$@" >"$log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    if grep -q '^listening ' "$log"; then
      sed -n 's/^listening .*:\([0-9]*\)$/\1/p' "$log" | head -1
      return
    fi
    sleep 0.1
  done
  echo "bms-sim did not start: $(cat "$log")" >&2
  exit 1
}

# --- profiles -------------------------------------------------------------
# Two boards, one with a refused and one with an unanswered row: the file
# names them as unread.
port=$(start_sim --mode direct --bics 2 --board 2:cells=12,sensors=4,vmask=0FFF,tmask=0F \
  --refuse signal.buzzer --ignore gbt.ccm_version)
"$cli" --tcp "127.0.0.1:$port" backup "$work/two-boards.json" >/dev/null 2>&1 || true
[ -s "$work/two-boards.json" ] || {
  echo "bms-cli backup wrote nothing" >&2
  exit 1
}
port=$(start_sim --mode direct --bics 1)
"$cli" --tcp "127.0.0.1:$port" backup "$work/calibration.json" --with-calibration >/dev/null 2>&1 || true

# Kept readable and small: the whole files are large, so each seed keeps
# the head of the document and a few rows of each kind.
python3 - "$work" "$profiles" <<'EOF'
import json, sys
work, out = sys.argv[1], sys.argv[2]
two = json.load(open(f"{work}/two-boards.json"))
cal = json.load(open(f"{work}/calibration.json"))

def cut(p, keys, board_keys):
    q = dict(p)
    q["parameters"] = {k: v for k, v in p["parameters"].items() if k in keys}
    q["boards"] = [dict(b, parameters={k: v for k, v in b["parameters"].items() if k in board_keys})
                   for b in p.get("boards", [])]
    return q

def write(name, doc):
    with open(f"{out}/{name}", "w") as f:
        f.write(json.dumps(doc, ensure_ascii=False, indent=1) if not isinstance(doc, str) else doc)

bmc_keys = {"cell.charge_end_voltage", "pack.rated_voltage", "signal.auto_discharge",
            "temperature.charge_high_protection", "gbt.charger_supply_voltage"}
board_keys = {"bic.cell_count", "bic.voltage_channel_mask", "bic.temperature_sensor_count",
              "bic.temperature_channel_mask"}
# Every row once, compact: each key with the kind of value the device gave it.
write("backup-full.json", json.dumps(two, ensure_ascii=False, separators=(",", ":")))
backup = cut(two, bmc_keys, board_keys)
write("backup-two-boards.json", backup)
cal_keys = {k for k in cal["parameters"] if "range" in k or "zero" in k}
write("backup-calibration.json", cut(cal, cal_keys, set()))

# The kinds of problem the reader names, one each.
def with_value(key, value, bic=0):
    d = json.loads(json.dumps(backup))
    target = d["parameters"] if bic == 0 else d["boards"][bic - 1]["parameters"]
    target[key] = {"value": value}
    return d
write("problem-out-of-bounds.json", with_value("temperature.charge_high_protection", "121"))
write("problem-not-an-item.json", with_value("signal.buzzer", "MAYBE"))
write("problem-not-a-number.json", with_value("pack.rated_voltage", "fifty"))
write("problem-unknown-key.json", with_value("cell.no_such_voltage", "1"))
write("problem-mask-beyond.json", with_value("bic.voltage_channel_mask", "32768", 1))
write("problem-point-in-whole.json", with_value("cell.charge_end_voltage", "3650.0"))
d = json.loads(json.dumps(backup)); d["version"] = 2; d["bics"] = -1
d["boards"].append({"bic": 1, "parameters": {"cell.charge_end_voltage": {"value": "3600"}}})
d["unread"] = ["bic.cell_count", 7]
write("problem-misplaced.json", d)
d = json.loads(json.dumps(backup)); d["parameters"]["cell.charge_end_voltage"]["d1"] = "XYZ"
write("problem-bad-words.json", d)
text = json.dumps(backup, indent=1)
# Members given twice (a reader of JSON keeps the last) and a NUL in a key:
# written as text, which json.dumps cannot make.
member = '\n "parameters": {'
write("problem-repeated-key.json",
      text.replace(member, member + '\n  "cell.charge_end_voltage": {"value": "3000"},', 1))
write("problem-repeated-parameters.json",
      text.replace(member, '\n "parameters": {"pack.rated_voltage": {"value": "48.0"}},' + member, 1))
write("problem-repeated-value.json",
      text.replace(member, member + '\n  "cell.charge_end_voltage": {"value": "3000", "value": "3600"},', 1))
write("problem-nul-in-key.json",
      text.replace(member, member + '\n  "cell.charge_end_voltage\\u0000x": {"value": "3600"},', 1))
write("damaged-truncated.json", text[: len(text) // 2])
write("damaged-not-json.json", "format=bms-profile\n")
write("damaged-wrong-format.json", '{"format": "bms-settings", "version": 1}')
EOF

# --- captures -------------------------------------------------------------
port=$(start_sim --mode direct --bics 2)
"$driver" "127.0.0.1:$port" "$work/direct.txt" 1200
port=$(start_sim --mode relay --password 888888 --ping-ms 300)
"$driver" "127.0.0.1:$port" "$work/relay.txt" 1200 888888

# A few KB each: the header and the first records.
head -n 60 "$work/direct.txt" >"$captures/session-direct.txt"
head -n 40 "$work/relay.txt" >"$captures/session-relay-login.txt"
# Damaged variants: a broken escape, a bad time, a direction that is none,
# an empty line, a record without an end, a newer version, no header.
{
  head -n 8 "$work/direct.txt"
  echo '2026-12-22T12:00:00.000Z < T,05F5E100,7,09A10005,\x4'
  echo '2026-13-22T12:00:00.000Z < T,05F5E100,1,'
  echo '2026-12-22T12:00:00.000Z ? T,05F5E100,1,'
  echo ''
  echo '2026-12-22T12:00:00.000+08:00 < T,05F5E100,7,09A10005,00000001,00000002,\r\n'
  printf '2026-12-22T12:00:00.000Z < T,05F5E100,1,\\r'
} >"$captures/damaged-records.txt"
sed '1s/^# bms-capture 1 /# bms-capture 2 /' "$captures/session-direct.txt" | head -n 5 >"$captures/damaged-newer-version.txt"
tail -n +2 "$captures/session-direct.txt" | head -n 5 >"$captures/damaged-no-header.txt"
# Past the listed damage (100 lines), and a line past the longest a record may be.
{
  head -n 3 "$work/direct.txt"
  for i in $(seq 105); do echo "x$i"; done
} >"$captures/damaged-many-lines.txt"
{
  head -n 3 "$work/direct.txt"
  printf '2026-12-22T12:00:00.000Z < T,'
  head -c 16500 /dev/zero | tr '\0' 'A'
  echo
  printf '2026-12-22T12:00:00.000Z < T,'
  head -c 5000 /dev/zero | tr '\0' 'B'
  echo
  tail -n 2 "$work/direct.txt"
} >"$captures/damaged-long-lines.txt"
echo "profiles: $(ls "$profiles" | wc -l) files, captures: $(ls "$captures" | wc -l) files"
