#!/usr/bin/env bash
# Starts a throw-away MariaDB server on loopback for the test suite and prints the variables the database
# tests read. Usage: eval "$(bash scripts/mariadb-teste.sh)"; stop with scripts/mariadb-teste.sh parar
# ("ativo" answers whether it runs). A server already started by this script (same folder) is reused.
# The test user's password is a secret generated at the first start and kept in the server's folder
# (mode 0600).
set -euo pipefail
DADOS=${NOTIVO_MARIADB_DADOS:-/tmp/notivo-mariadb}
PORTA=${NOTIVO_MARIADB_PORTA:-53306}
PIDFILE=$DADOS/banco/mariadb.pid
USUARIO=notivo
source "$(dirname "${BASH_SOURCE[0]}")/lib-servidor-teste.sh"
subcomando "$@"

if ! command -v mariadbd >/dev/null; then
  echo "mariadbd não encontrado: instale mariadb-server-core (bash scripts/setup.sh --pacotes)" >&2
  exit 1
fi

if ! vivo; then
  rm -rf "$DADOS"
  mkdir -p "$DADOS/banco"
  chmod 711 "$DADOS"
  senha=$(nova_senha)
  # Only nobody needs to read the server's own files; the password stays root's.
  chown nobody "$DADOS/banco"
  mariadb-install-db --no-defaults --user=nobody --datadir="$DADOS/banco" --auth-root-authentication-method=socket \
    --skip-test-db >"$DADOS/instalacao.log" 2>&1 || { cat "$DADOS/instalacao.log" >&2; exit 1; }
  (umask 077 && cat >"$DADOS/inicio.sql" <<SQL
CREATE USER IF NOT EXISTS '$USUARIO'@'127.0.0.1' IDENTIFIED BY '$senha';
GRANT ALL PRIVILEGES ON *.* TO '$USUARIO'@'127.0.0.1';
SQL
  )
  chown nobody "$DADOS/inicio.sql"
  # Durability traded for speed: the data is thrown away after the run.
  setsid mariadbd --no-defaults --user=nobody --datadir="$DADOS/banco" --port="$PORTA" --bind-address=127.0.0.1 \
    --socket="$DADOS/banco/mariadb.sock" --pid-file="$DADOS/banco/mariadb.pid" --log-error="$DADOS/banco/servidor.log" \
    --init-file="$DADOS/inicio.sql" --skip-name-resolve --skip-log-bin --performance-schema=OFF \
    --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --innodb-buffer-pool-size=128M \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci --max-connections=300 \
    </dev/null >/dev/null 2>&1 &
  esperar_porta MariaDB "$DADOS/banco/servidor.log"
fi
echo "export NOTIVO_TEST_MYSQL_SERVIDOR=127.0.0.1 NOTIVO_TEST_MYSQL_PORTA=$PORTA NOTIVO_TEST_MYSQL_USUARIO=$USUARIO" \
  "NOTIVO_TEST_MYSQL_SENHA=$(cat "$DADOS/senha")"
