#!/usr/bin/env bash
# Starts a throw-away Firebird 3 server (client/server mode) on loopback for the test suite and prints the
# variables the database tests read. Usage: eval "$(bash scripts/firebird-teste.sh)"; stop with
# scripts/firebird-teste.sh parar ("ativo" answers whether it runs). A server already started by this script
# (same folder) is reused.
# The server has its own port, its own user database (SYSDBA's password a secret generated at the first
# start, kept in the server's folder, mode 0600) and reaches only the databases of its own folder.
set -euo pipefail
DADOS=${NOTIVO_FB_DADOS:-/tmp/notivo-firebird}
PORTA=${NOTIVO_FB_PORTA:-53050}
PIDFILE=$DADOS/firebird.pid
FBDIR=$(dirname "$(readlink -f /usr/lib/x86_64-linux-gnu/firebird/3.0/firebird.msg 2>/dev/null || echo /usr/lib/firebird/3.0/x)")
source "$(dirname "${BASH_SOURCE[0]}")/lib-servidor-teste.sh"
subcomando "$@"

if [ ! -x /usr/sbin/firebird ] || ! command -v isql-fb >/dev/null; then
  echo "servidor Firebird não encontrado: instale firebird3.0-server (bash scripts/setup.sh --pacotes)" >&2
  exit 1
fi

if ! vivo; then
  rm -rf "$DADOS"
  mkdir -p "$DADOS/raiz" "$DADOS/bancos" "$DADOS/trava" "$DADOS/tmp"
  chmod 711 "$DADOS"
  senha=$(nova_senha)
  # A root folder of its own: the installed engine, messages and plug-ins, with this server's settings.
  for item in firebird.msg intl plugins plugins.conf UDF lib; do
    [ -e "$FBDIR/$item" ] && ln -s "$FBDIR/$item" "$DADOS/raiz/$item"
  done
  cat >"$DADOS/raiz/firebird.conf" <<CONF
RemoteServicePort = $PORTA
RemoteBindAddress = 127.0.0.1
IpcName = notivo_teste_$PORTA
ServerMode = Super
SecurityDatabase = $DADOS/security3.fdb
DatabaseAccess = Restrict $DADOS/bancos
AuthServer = Srp
UserManager = Srp
CONF
  cat >"$DADOS/raiz/databases.conf" <<CONF
security.db = $DADOS/security3.fdb
{
	RemoteAccess = false
}
CONF
  export FIREBIRD="$DADOS/raiz" FIREBIRD_LOCK="$DADOS/trava" FIREBIRD_TMP="$DADOS/tmp"
  # The user database, made as the package makes its own, then SYSDBA with the generated password.
  {
    echo "create database '$DADOS/security3.fdb';" | isql-fb -q
    isql-fb -q -user SYSDBA -i /usr/share/firebird/3.0/security.sql "$DADOS/security3.fdb"
    echo "create or alter user SYSDBA password '$senha' using plugin Srp; commit;" \
      | isql-fb -q -user SYSDBA "$DADOS/security3.fdb"
  } >"$DADOS/instalacao.log" 2>&1 || { cat "$DADOS/instalacao.log" >&2; exit 1; }
  rm -rf "$DADOS/trava"/* "$DADOS/tmp"/*
  chown -R firebird:firebird "$DADOS/raiz" "$DADOS/bancos" "$DADOS/trava" "$DADOS/tmp" "$DADOS/security3.fdb"
  chmod 770 "$DADOS/bancos"
  setsid setpriv --reuid=firebird --regid=firebird --init-groups /usr/sbin/firebird \
    </dev/null >"$DADOS/servidor.log" 2>&1 &
  echo $! >"$PIDFILE"
  esperar_porta Firebird "$DADOS/servidor.log"
fi
echo "export NOTIVO_TEST_FBSRV_SERVIDOR=127.0.0.1 NOTIVO_TEST_FBSRV_PORTA=$PORTA NOTIVO_TEST_FBSRV_USUARIO=SYSDBA" \
  "NOTIVO_TEST_FBSRV_SENHA=$(cat "$DADOS/senha") NOTIVO_TEST_FBSRV_PASTA=$DADOS/bancos"
