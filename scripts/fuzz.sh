#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) and runs them.
#   scripts/fuzz.sh [SECONDS] [TARGET...]   fuzz each target SECONDS (default 60)
#   scripts/fuzz.sh --replay [TARGET...]    only run the seed corpus once
#   scripts/fuzz.sh --merge [TARGET...]     minimise fuzz/corpus/<target> with what
#                                           the runs found (libFuzzer's merge)
#   scripts/fuzz.sh --coverage [TARGET...]  the lines of src/core and src/session the
#                                           corpus reaches, per file (build-fuzz-cov)
# New inputs go to <build>/fuzz-scratch/<target>, crashes to
# <build>/fuzz-artifacts/<target>; the seed corpus in fuzz/corpus is only read
# (except by --merge). The receive targets' dictionary is printed from the
# routing table and the catalogue; the others use fuzz/<target>.dict.
# Exits non-zero when any target crashed. BMS_BUILD_DIR overrides build-fuzz;
# BMS_FUZZ_SEED fixes libFuzzer's seed; BMS_FUZZ_RUNS bounds the executions;
# BMS_FUZZ_LEAKS=1 checks fuzz_receive for leaks after its inputs too.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

replay=0
merge=0
coverage=0
seconds=60
if [ "${1:-}" = --replay ]; then
  replay=1
  shift
elif [ "${1:-}" = --merge ]; then
  merge=1
  shift
elif [ "${1:-}" = --coverage ]; then
  coverage=1
  shift
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_session fuzz_receive fuzz_settings fuzz_password fuzz_codecs fuzz_profile fuzz_capture)

BMS_FUZZ=1 bash scripts/install-deps.sh

if [ "$coverage" = 1 ]; then
  # Source-based coverage: the corpus replayed once by uninstrumented-for-
  # sanitizers builds of the targets, every target's counts merged.
  build="${BMS_BUILD_DIR:-build-fuzz-cov}"
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DBMS_BUILD_FUZZ=ON -DBMS_FUZZ_COVERAGE=ON \
    -DBMS_BUILD_TESTS=OFF -DBMS_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" --target "${targets[@]}"
  build=$(cd "$build" && pwd)
  profiles="$build/fuzz-coverage"
  rm -rf "$profiles"
  mkdir -p "$profiles"
  objects=()
  for t in "${targets[@]}"; do
    LLVM_PROFILE_FILE="$profiles/$t-%p.profraw" "$build/fuzz/$t" -runs=0 -detect_leaks=0 \
      "$root/fuzz/corpus/$t" >"$profiles/$t.log" 2>&1 || { tail -20 "$profiles/$t.log"; exit 1; }
    objects+=(-object "$build/fuzz/$t")
  done
  llvm-profdata-14 merge -sparse "$profiles"/*.profraw -o "$profiles/all.profdata"
  llvm-cov-14 report "${objects[@]:1}" -instr-profile="$profiles/all.profdata" \
    -show-region-summary=false -show-branch-summary=false "$root/src/core" "$root/src/session" |
    sed "s|$root/||"
  exit 0
fi
build="${BMS_BUILD_DIR:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DBMS_BUILD_FUZZ=ON -DBMS_BUILD_TESTS=OFF \
  -DBMS_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}" bms-fuzz-dict
build=$(cd "$build" && pwd)
mkdir -p "$build/fuzz-dict"
"$build/fuzz/bms-fuzz-dict" >"$build/fuzz-dict/receive.dict"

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
  case $t in
  fuzz_receive | fuzz_session) opts+=(-dict="$build/fuzz-dict/receive.dict") ;;
  *) [ -f "$root/fuzz/$t.dict" ] && opts+=(-dict="$root/fuzz/$t.dict") ;;
  esac
  if [ "$merge" = 1 ]; then
    # Each input kept adds coverage; seeds kept keep their readable names.
    merged="$build/fuzz-merged/$t"
    rm -rf "$merged"
    mkdir -p "$merged"
    "$build/fuzz/$t" -merge=1 -timeout=10 -rss_limit_mb=4096 "$merged" "$seed" "$scratch" >"$log" 2>&1 || {
      tail -20 "$log"
      failed=1
      continue
    }
    for f in "$seed"/*; do
      h=$(sha1sum "$f" | cut -d' ' -f1)
      [ -f "$merged/$h" ] && [ "$(basename "$f")" != "$h" ] && mv "$merged/$h" "$merged/$(basename "$f")"
    done
    before=$(find "$seed" -type f | wc -l)
    rm -rf "$seed"
    mv "$merged" "$seed"
    printf '%-14s %5d -> %5d inputs\n' "$t" "$before" "$(find "$seed" -type f | wc -l)"
    continue
  fi
  # The long-lived window grows its caches: a leak check after nearly every
  # input costs five sixths of the time. The check at exit still runs.
  [ "$t" = fuzz_receive ] && [ "${BMS_FUZZ_LEAKS:-0}" != 1 ] && opts+=(-detect_leaks=0)
  if [ "$replay" = 1 ]; then
    opts+=(-runs=0)
    dirs=("$seed")
  else
    opts+=(-max_total_time="$seconds")
    [ -n "${BMS_FUZZ_RUNS:-}" ] && opts+=(-runs="$BMS_FUZZ_RUNS")
    # CI fixes the seed so a run explores the same ground each time.
    [ -n "${BMS_FUZZ_SEED:-}" ] && opts+=(-seed="$BMS_FUZZ_SEED")
    dirs=("$scratch" "$seed")
    case $t in
    fuzz_receive) opts+=(-max_len=10000) ;;
    # A record holds at most 4098 bytes: longer inputs only repeat what a shorter one reaches.
    fuzz_capture) opts+=(-max_len=8192) ;;
    # Short inputs run fast; the target makes a line past the framers' bound itself.
    fuzz_session) opts+=(-max_len=1024) ;;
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
