#!/usr/bin/env bash
# Sets up and runs the whole test suite: packages, build, a PostgreSQL server on loopback, then ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
eval "$(bash scripts/pg-teste.sh)"
trap 'bash scripts/pg-teste.sh parar' EXIT
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 900
