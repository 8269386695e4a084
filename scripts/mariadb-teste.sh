#!/usr/bin/env bash
# Starts a throw-away MariaDB server on loopback for the test suite and prints the variables the database
# tests read. Usage: eval "$(bash scripts/mariadb-teste.sh)"; stop with scripts/mariadb-teste.sh parar
# ("ativo" answers whether it runs). A server already started by this script (same folder) is reused.
# The test user's password is a secret generated at the first start and kept in the server's folder
# (mode 0600).
set -euo pipefail
DADOS=${NOTIVO_MARIADB_DADOS:-/tmp/notivo-mariadb}
PORTA=${NOTIVO_MARIADB_PORTA:-53306}
USUARIO=notivo

vivo() { [ -f "$DADOS/banco/mariadb.pid" ] && kill -0 "$(cat "$DADOS/banco/mariadb.pid")" 2>/dev/null; }
porta_aberta() { (exec 3<>"/dev/tcp/127.0.0.1/$PORTA") 2>/dev/null; }

if [ "${1:-}" = "ativo" ]; then
  vivo && porta_aberta
  exit
fi
if [ "${1:-}" = "parar" ]; then
  if vivo; then
    pid=$(cat "$DADOS/banco/mariadb.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  exit 0
fi

if ! command -v mariadbd >/dev/null; then
  echo "mariadbd não encontrado: instale mariadb-server-core (bash scripts/setup.sh --pacotes)" >&2
  exit 1
fi

if ! vivo; then
  rm -rf "$DADOS"
  mkdir -p "$DADOS/banco"
  chmod 711 "$DADOS"
  (umask 077 && head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$DADOS/senha")
  senha=$(cat "$DADOS/senha")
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
  for _ in $(seq 1 300); do
    porta_aberta && vivo && break
    sleep 0.1
  done
  if ! porta_aberta; then
    echo "O servidor MariaDB de teste não respondeu na porta $PORTA:" >&2
    tail -n 20 "$DADOS/banco/servidor.log" >&2 || true
    exit 1
  fi
fi
echo "export NOTIVO_TEST_MYSQL_SERVIDOR=127.0.0.1 NOTIVO_TEST_MYSQL_PORTA=$PORTA NOTIVO_TEST_MYSQL_USUARIO=$USUARIO" \
  "NOTIVO_TEST_MYSQL_SENHA=$(cat "$DADOS/senha")"
