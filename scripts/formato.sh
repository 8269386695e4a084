#!/usr/bin/env bash
# Formats the C++ sources of the tree with the repository's .clang-format (clang-format 14).
#   bash scripts/formato.sh             formats every tracked .cpp/.h in place
#   bash scripts/formato.sh --verificar lists the files that differ and fails (what CI runs)
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -d '' arquivos < <(git ls-files -z -- '*.cpp' '*.h')
[ "${#arquivos[@]}" -eq 0 ] && exit 0
if [ "${1:-}" = "--verificar" ]; then
  if ! saida=$(clang-format --dry-run -Werror "${arquivos[@]}" 2>&1); then
    echo "Arquivos fora do formato (corrija com: bash scripts/formato.sh):" >&2
    echo "$saida" | grep -o '^[^:]*:[0-9]*:[0-9]*: error' | cut -d: -f1 | sort -u >&2
    exit 1
  fi
else
  clang-format -i "${arquivos[@]}"
fi
