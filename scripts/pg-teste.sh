#!/usr/bin/env bash
# Starts a throw-away PostgreSQL server on loopback for the test suite and prints the variables the
# database tests read. Usage: eval "$(bash scripts/pg-teste.sh)"; stop with scripts/pg-teste.sh parar;
# scripts/pg-teste.sh ativo answers (exit status) whether it runs.
set -euo pipefail
PGBIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
DADOS=${NOTIVO_PG_DADOS:-/tmp/notivo-pg}
PORTA=${NOTIVO_PG_PORTA:-55432}
source "$(dirname "${BASH_SOURCE[0]}")/lib-servidor-teste.sh"
servidor_ativo() { su postgres -s /bin/sh -c "$PGBIN/pg_ctl -D $DADOS status" >/dev/null 2>&1; }
servidor_parar() { su postgres -s /bin/sh -c "$PGBIN/pg_ctl -D $DADOS stop -m fast"; }
subcomando "$@"

if ! servidor_ativo; then
  rm -rf "$DADOS"
  mkdir -p "$DADOS"
  chown postgres "$DADOS"
  su postgres -s /bin/sh -c "$PGBIN/initdb -D $DADOS -U postgres --auth=trust -E UTF8 --locale=C.UTF-8" >/dev/null
  su postgres -s /bin/sh -c "$PGBIN/pg_ctl -D $DADOS -l $DADOS/servidor.log -w -o '-p $PORTA -k /tmp -c listen_addresses=127.0.0.1 -c fsync=off' start" >/dev/null
fi
echo "export NOTIVO_TEST_PG_SERVIDOR=127.0.0.1 NOTIVO_TEST_PG_PORTA=$PORTA NOTIVO_TEST_PG_USUARIO=postgres"
