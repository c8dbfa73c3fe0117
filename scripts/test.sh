#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
# BMS_SANITIZE=1 builds with AddressSanitizer and UndefinedBehaviorSanitizer;
# BMS_COMPILER=clang builds with clang instead of gcc (warnings are errors with both).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
sanitize="${BMS_SANITIZE:-0}"
build="${BMS_BUILD_DIR:-build}"
[ "$sanitize" = 1 ] && build="${BMS_BUILD_DIR:-build-asan}"
if [ "${BMS_COMPILER:-gcc}" = clang ]; then
  export CC=clang CXX=clang++
  build="${BMS_BUILD_DIR:-$build-clang}"
fi
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" "${launcher[@]}" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DBMS_SANITIZE=$([ "$sanitize" = 1 ] && echo ON || echo OFF) >/dev/null
cmake --build "$build"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
