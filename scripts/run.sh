#!/usr/bin/env bash
# Installs the dependencies, builds Velquist and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DVELQUIST_TESTS=OFF -DVELQUIST_BENCHMARKS=OFF
exec ./build/src/app/velquist "$@"
