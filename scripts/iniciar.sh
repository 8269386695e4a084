#!/usr/bin/env bash
# Sets up and starts Notivo: packages, build, the runtime folder run/ with an embedded Firebird database
# loaded with the reference data (made once), then the program from its own folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --install build --prefix run >/dev/null
cd run
if [ ! -f String_Conexao.ini ]; then
  ./notivo-cli db criar
fi
if [ -x ./notivo ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Sem tela gráfica (DISPLAY): iniciando sob Xvfb."
    exec xvfb-run -a ./notivo "$@"
  fi
  exec ./notivo "$@"
fi
echo "Programa notivo não encontrado em $(pwd)." >&2
exit 1
