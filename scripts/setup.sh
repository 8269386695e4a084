#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (when missing) and builds everything
# into build/. Safe to run again: it only does what is left to do. With --pacotes: the packages only.
set -euo pipefail
cd "$(dirname "$0")/.."
pacotes=$(grep -v '^#' .ci/packages.txt | tr '\n' ' ')
faltam=$(dpkg-query -W -f='${Status} ${Package}\n' $pacotes 2>/dev/null | grep -v '^install ok installed' | awk '{print $NF}' || true)
# Packages dpkg has never heard of are missing too.
for p in $pacotes; do dpkg-query -W "$p" >/dev/null 2>&1 || faltam="$faltam $p"; done
if [ -n "$(echo $faltam)" ]; then
  echo "Instalando pacotes:$faltam"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $faltam >/dev/null
fi
[ "${1:-}" = "--pacotes" ] && exit 0
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j"$(nproc)"
