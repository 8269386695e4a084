#!/usr/bin/env bash
# Sets up and runs the whole test suite: packages, build, PostgreSQL, MariaDB and Firebird servers on
# loopback, then ctest. A server that was already running (a shared development machine) is used and left
# running; the ones started here are stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/servidores-teste.sh
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 900
