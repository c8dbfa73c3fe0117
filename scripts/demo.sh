#!/usr/bin/env bash
# Installs what is missing, builds, starts the bundled BMC simulator in the
# background and then the tool, whose settings point at it: press Start.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBMS_BUILD_TESTS=OFF -DBMS_BUILD_BENCH=OFF >/dev/null
cmake --build build-demo --target bms-tool bms-sim
port="${BMS_DEMO_PORT:-8000}"
data="build-demo/demo"
mkdir -p "$data"
# Direct network, 127.0.0.1, BMC number 100000000, English, network transport.
[ -f "$data/bms_user.txt" ] || printf '127.0.0.1,%s,,100000000,0,0,1,1,' "$port" >"$data/bms_user.txt"
build-demo/sim/bms-sim --mode direct --port "$port" --bics 4 >"$data/sim.log" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
sleep 0.5
echo "bms-sim runs on 127.0.0.1:$port (log: $data/sim.log); press Start in the tool."
build-demo/src/bms-tool --data-dir "$data"
