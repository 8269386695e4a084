#!/usr/bin/env bash
# modelo_gerado.sh PYTHON SOURCE_DIR XSD_DIR: runs the model generator into a temporary folder and compares
# each generated file with the committed one.
set -euo pipefail
PY=$1 FONTE=$2 XSD=$3
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
mkdir -p "$T/model" "$T/xml"
"$PY" "$FONTE/src/fiscal/model/gerador/gerar_nfe.py" "$XSD" "$T" >/dev/null
falhas=0
for f in model/TNFe.h xml/NFeVariantes.inc xml/NFeGruposEscrita.inc xml/NFeGruposLeitura.inc; do
  if ! diff -u "$FONTE/src/fiscal/$f" "$T/$f" >"$T/diff" 2>&1; then
    echo "src/fiscal/$f difere do que o gerador produz (rode src/fiscal/model/gerador/gerar_nfe.py):"
    head -n 40 "$T/diff"
    falhas=1
  fi
done
exit $falhas
