#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test: once as built, once under
# AddressSanitizer and UndefinedBehaviorSanitizer. Any failure or sanitizer finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

bash scripts/build.sh build -DVELQUIST_TESTS=ON -DVELQUIST_BENCHMARKS=ON
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"

bash scripts/build.sh build-asan -DVELQUIST_SANITIZE=ON -DVELQUIST_TESTS=ON -DVELQUIST_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs"
