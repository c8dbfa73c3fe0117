#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) and runs them.
#   scripts/fuzz.sh [SECONDS] [TARGET...]   fuzz each target SECONDS (default 60)
#   scripts/fuzz.sh --replay [TARGET...]    only run the seed corpus once
# New inputs go to <build>/fuzz-scratch/<target>, crashes to
# <build>/fuzz-artifacts/<target>; the seed corpus in fuzz/corpus is only read.
# Exits non-zero when any target crashed. BMS_BUILD_DIR overrides build-fuzz;
# BMS_FUZZ_SEED fixes libFuzzer's seed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

replay=0
seconds=60
if [ "${1:-}" = --replay ]; then
  replay=1
  shift
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_receive fuzz_settings fuzz_password fuzz_codecs fuzz_profile fuzz_capture)

BMS_FUZZ=1 bash scripts/install-deps.sh
build="${BMS_BUILD_DIR:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DBMS_BUILD_FUZZ=ON -DBMS_BUILD_TESTS=OFF \
  -DBMS_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"
build=$(cd "$build" && pwd)

export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}"
[ -x /usr/bin/llvm-symbolizer-14 ] && export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14

failed=0
for t in "${targets[@]}"; do
  seed="$root/fuzz/corpus/$t"
  scratch="$build/fuzz-scratch/$t"
  artifacts="$build/fuzz-artifacts/$t"
  log="$build/fuzz-logs/$t.log"
  mkdir -p "$seed" "$scratch" "$build/fuzz-logs"
  rm -rf "$artifacts"
  mkdir -p "$artifacts"
  opts=(-print_final_stats=1 -timeout=10 -rss_limit_mb=4096 -artifact_prefix="$artifacts/")
  [ -f "$root/fuzz/$t.dict" ] && opts+=(-dict="$root/fuzz/$t.dict")
  if [ "$replay" = 1 ]; then
    opts+=(-runs=0)
    dirs=("$seed")
  else
    opts+=(-max_total_time="$seconds")
    # CI fixes the seed so a run explores the same ground each time.
    [ -n "${BMS_FUZZ_SEED:-}" ] && opts+=(-seed="$BMS_FUZZ_SEED")
    dirs=("$scratch" "$seed")
    case $t in
    # The long-lived window grows its caches: a leak check after nearly every
    # input would cost nine tenths of the time. The replay still checks.
    fuzz_receive) opts+=(-detect_leaks=0 -max_len=10000) ;;
    esac
  fi
  start=$SECONDS
  status=0
  "$build/fuzz/$t" "${opts[@]}" "${dirs[@]}" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  crashes=$(find "$artifacts" -type f | wc -l)
  [ "$status" -ne 0 ] && [ "$crashes" -eq 0 ] && crashes=1
  printf '%-14s %9s executions  %d crash(es)  %3d s\n' "$t" "${runs:-?}" "$crashes" $((SECONDS - start))
  if [ "$crashes" -ne 0 ]; then
    failed=1
    # What broke, and the frames of this project's code.
    grep -E -A1 'invariant broken|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error|ERROR: libFuzzer: (timeout|out-of-memory)' \
      "$log" | head -4 || true
    grep -E '^ *#[0-9]+ .* in .*'"$root"'/(src|fuzz|tests)/' "$log" | head -12 || tail -20 "$log"
    find "$artifacts" -type f -printf '  reproducer: %p\n'
  fi
done
exit $failed
