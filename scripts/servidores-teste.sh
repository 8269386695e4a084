# Sourced (not run): starts the test database servers that are not running yet (PostgreSQL, MariaDB and a
# Firebird server, all on loopback), exports the variables the tests read, and stops at the shell's exit
# only the servers it started. Each server takes a few seconds to start; they start side by side. A server
# that cannot start fails the caller: its tests would otherwise be skipped unseen.
_notivo_raiz=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
_notivo_parar=()
_notivo_tmp=$(mktemp -d)
for _notivo_srv in pg mariadb firebird; do
  _notivo_script="$_notivo_raiz/scripts/$_notivo_srv-teste.sh"
  if ! bash "$_notivo_script" ativo; then
    _notivo_parar+=("$_notivo_script")
  fi
  bash "$_notivo_script" >"$_notivo_tmp/$_notivo_srv" 2>"$_notivo_tmp/$_notivo_srv.erro" &
done
wait
for _notivo_srv in pg mariadb firebird; do
  if [ -s "$_notivo_tmp/$_notivo_srv" ]; then
    eval "$(cat "$_notivo_tmp/$_notivo_srv")"
  else
    echo "O servidor de teste $_notivo_srv não iniciou:" >&2
    cat "$_notivo_tmp/$_notivo_srv.erro" >&2
    _notivo_falhou=1
  fi
done
rm -rf "$_notivo_tmp"
_notivo_parar_servidores() { for s in "${_notivo_parar[@]}"; do bash "$s" parar || true; done; }
trap _notivo_parar_servidores EXIT
if [ -n "${_notivo_falhou:-}" ]; then
  return 1
fi
