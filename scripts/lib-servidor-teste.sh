# shellcheck shell=bash
# Sourced by the scripts that start a throw-away database server on loopback for the tests (pg-teste.sh,
# mariadb-teste.sh, firebird-teste.sh). The script sets DADOS (the server's folder), PORTA and PIDFILE (the
# server's pid file; not needed where it redefines servidor_ativo and servidor_parar), then calls
# subcomando "$@" before starting anything.

# Whether something answers on 127.0.0.1:$PORTA.
porta_aberta() { (exec 3<>"/dev/tcp/127.0.0.1/$PORTA") 2>/dev/null; }

# Whether the process of $PIDFILE runs.
vivo() { [ -f "$PIDFILE" ] && kill -0 "$(cat "$PIDFILE")" 2>/dev/null; }

servidor_ativo() { vivo && porta_aberta; }

# Ends the process of $PIDFILE and waits up to 10 s for it to be gone; a throw-away server that has not
# gone by then (a Firebird server holding a stuck attachment ignores the request) is killed.
servidor_parar() {
  if vivo; then
    local pid
    pid=$(cat "$PIDFILE")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
      kill -9 "$pid" 2>/dev/null || true
      sleep 0.5
    fi
  fi
}

# "ativo" answers (exit status) whether the server runs, "parar" stops it; both end the script. Anything
# else goes on to the start.
subcomando() {
  case "${1:-}" in
    ativo)
      servidor_ativo
      exit
      ;;
    parar)
      servidor_parar >/dev/null 2>&1 || true
      exit 0
      ;;
  esac
}

# A new password, kept in $DADOS/senha (mode 0600), printed.
nova_senha() {
  (umask 077 && head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$DADOS/senha")
  cat "$DADOS/senha"
}

# Waits up to 30 s for the server just started to answer on its port; when it does not (or its process
# ended), says so with the end of LOG and ends the script with status 1. Usage: esperar_porta NOME LOG
esperar_porta() {
  for _ in $(seq 1 300); do
    porta_aberta && vivo && return 0
    [ -f "$PIDFILE" ] && ! vivo && break
    sleep 0.1
  done
  if ! porta_aberta; then
    echo "O servidor $1 de teste não respondeu na porta $PORTA:" >&2
    tail -n 20 "$2" >&2 || true
    exit 1
  fi
}
