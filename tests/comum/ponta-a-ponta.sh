# Shared by the end-to-end shell tests (sourced): a temporary folder removed at the end, the SEFAZ simulator
# started on a free loopback port and stopped at the end, and the count of checks with the closing line
# "N passed, N failed".

T=$(mktemp -d "${TMPDIR:-/tmp}/${NOME_TESTE:-ponta-a-ponta}.XXXXXX")
PID_SIM=
PASSOU=0
FALHOU=0
encerrar() {
    if [ -n "$PID_SIM" ]; then
        kill "$PID_SIM" 2>/dev/null
        wait "$PID_SIM" 2>/dev/null
    fi
    rm -rf "$T"
}
trap encerrar EXIT
trap 'exit 2' INT TERM

ok() {
    PASSOU=$((PASSOU + 1))
    echo "ok   $1"
}
falha() {
    FALHOU=$((FALHOU + 1))
    echo "FALHA $1"
}

# separar PADRAO... -- ARGS...: PADROES gets what comes before "--", ARGS what comes after.
separar() {
    PADROES=()
    while [ "$1" != "--" ]; do
        PADROES+=("$1")
        shift
    done
    shift
    ARGS=("$@")
}

# confere NOME RC RC_ESPERADO SAIDA MOSTRAR PADRAO...: the exit code, then every PADRAO (an extended regular
# expression) matches a line of the file SAIDA; on a failure the file MOSTRAR is shown.
confere() {
    local nome=$1 rc=$2 esperado=$3 saida=$4 mostrar=$5
    shift 5
    if [ "$rc" -ne "$esperado" ]; then
        falha "$nome: saiu com $rc, esperado $esperado"
        sed 's/^/      | /' "$mostrar" | tail -n 40
        return 1
    fi
    local p
    for p in "$@"; do
        if ! grep -Eq -- "$p" "$saida"; then
            falha "$nome: a saída não tem /$p/"
            sed 's/^/      | /' "$mostrar" | tail -n 40
            return 1
        fi
    done
    ok "$nome"
}

# iniciar_simulador SEFAZ_SIM SEGUNDOS ARGS...: starts the simulator with --pasta $T/sim --porta 0 and ARGS,
# ended by "timeout" after SEGUNDOS should the script be killed before its trap runs; exits the script
# (one failure) when it does not start. ENDERECO holds its address.
iniciar_simulador() {
    local sim=$1 segundos=$2
    shift 2
    timeout "$segundos" "$sim" --pasta "$T/sim" --porta 0 "$@" >"$T/sim.out" 2>"$T/sim.err" &
    PID_SIM=$!
    for _ in $(seq 1 200); do
        [ -s "$T/sim.out" ] && break
        kill -0 "$PID_SIM" 2>/dev/null || break
        sleep 0.1
    done
    ENDERECO=$(head -n 1 "$T/sim.out")
    if [[ "$ENDERECO" != https://127.0.0.1:* ]]; then
        echo "o simulador não iniciou:"
        cat "$T/sim.err"
        echo "0 passed, 1 failed"
        exit 1
    fi
    echo "simulador em $ENDERECO"
}

# The closing line and the exit code.
terminar() {
    echo "$PASSOU passed, $FALHOU failed"
    [ "$FALHOU" -eq 0 ]
}
