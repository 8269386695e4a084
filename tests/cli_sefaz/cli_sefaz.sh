#!/bin/bash
# notivo-cli sefaz, run as a user runs it, against the SEFAZ simulator over real TLS:
# status, autorizar (synchronous and asynchronous), consultar, cce, cancelar and inutilizar, their exit codes
# (0 success, 1 refused by the authority, 2 any other failure), the printed cStat lines, the written nfeProc
# verified by "notivo-cli assinatura verificar", and the certificate password kept out of every output.
#
# uso: cli_sefaz.sh NOTIVO_CLI SEFAZ_SIM GERAR_CERTIFICADOS PASTA_SCHEMAS

set -u
CLI=$1
SIM=$2
GERAR=$3
XSD=$4

# a password that cannot turn up by chance in a key, a CNPJ or a protocol number
SENHA='Qv7tzKp4wSenha'
ERRADA='Zr8mxErrada'

NOME_TESTE=cli_sefaz
source "$(dirname "$0")/../comum/ponta-a-ponta.sh"

# roda NOME RC_ESPERADO PADRAO... -- ARGS: runs notivo-cli ARGS (stdout and stderr kept together), then checks
# the exit code and that every PADRAO (an extended regular expression) matches a line of the output.
roda() {
    local nome=$1 esperado=$2
    shift 2
    separar "$@"
    "$CLI" "${ARGS[@]}" >"$T/saida" 2>&1
    local rc=$?
    cat "$T/saida" >>"$T/todas-saidas"
    confere "$nome" "$rc" "$esperado" "$T/saida" "$T/saida" "${PADROES[@]}"
}

# The check digit of an access key (modulo 11, weights 2..9 from the right).
dv() {
    local k=$1 soma=0 peso=2 i
    for ((i = ${#k} - 1; i >= 0; i--)); do
        soma=$((soma + ${k:i:1} * peso))
        peso=$((peso == 9 ? 2 : peso + 1))
    done
    local r=$((11 - soma % 11))
    [ $r -ge 10 ] && r=0
    echo $r
}

# --- the simulator on a free loopback port, and the sample documents ----------------------------------------
"$GERAR" "$T/docs" >/dev/null || {
    echo "gerar-certificados-teste falhou"
    echo "0 passed, 1 failed"
    exit 1
}
iniciar_simulador "$SIM" 90 --uf SP --ambiente H --schemas "$XSD" --senha "$SENHA"

export NOTIVO_CERT_SENHA=$SENHA
COMUNS=(--uf SP --ambiente H --servicos "$T/sim/servicos.ini" --ca "$T/sim/ac-teste.pem" --schemas "$XSD")
O=(--pfx "$T/sim/empresa-teste.pfx" "${COMUNS[@]}")

NFE1=$T/docs/nfe-50-itens.xml
K1=$(grep -o 'Id="NFe[0-9]\{44\}"' "$NFE1" | head -n 1 | tr -dc 0-9)
# a second NF-e: number 124 instead of 123, with its own access key
B2="${K1:0:25}000000124${K1:34:9}"
K2=$B2$(dv "$B2")
sed -e "s#<nNF>${K1:25:9}</nNF>#<nNF>124</nNF>#" -e "s#<nNF>123</nNF>#<nNF>124</nNF>#" \
    -e "s#NFe$K1#NFe$K2#" -e "s#<cDV>${K1:43:1}</cDV>#<cDV>${K2:43:1}</cDV>#" "$NFE1" >"$T/nfe2.xml"

# --- success paths -------------------------------------------------------------------------------------------
roda "status" 0 '^cStat: 107$' '^xMotivo: ' -- sefaz status "${O[@]}"

roda "autorizar síncrono" 0 '^cStat: 100$' '^Protocolo: [0-9]{15}$' "^Arquivo: $T/proc1.xml$" -- \
    sefaz autorizar "$NFE1" --sincrono --saida "$T/proc1.xml" "${O[@]}"
P1=$(sed -n 's/^Protocolo: //p' "$T/saida")
roda "nfeProc síncrono assinado" 0 "$K1" 'Signatário: EMPRESA TESTE LTDA' -- \
    assinatura verificar "$T/proc1.xml" --ca "$T/sim/ac-teste.pem"
# a signed document whose recipient was changed afterwards is not valid, whatever its schema says
perl -0pe 's#(<dest>.*?<xNome>)[^<]*#${1}OUTRO DESTINATARIO#s' "$T/proc1.xml" >"$T/proc1-adulterada.xml"
roda "nfe validar de nfeProc adulterada" 1 '^Assinatura: ' -- \
    nfe validar "$T/proc1-adulterada.xml" --schemas "$XSD" --ca "$T/sim/ac-teste.pem"
grep -q "<nfeProc.*<nProt>$P1</nProt>" "$T/proc1.xml" 2>/dev/null && ok "nfeProc síncrono com o protocolo" ||
    falha "nfeProc síncrono sem o protocolo $P1"

# asynchronous: the receipt is answered 105 once before 104
printf '[General]\nemProcessamento=1\n' >"$T/sim/controle.ini"
roda "autorizar assíncrono (105 antes de 104)" 0 '^cStat: 100$' '^Protocolo: [0-9]{15}$' -- \
    sefaz autorizar "$T/nfe2.xml" --saida "$T/proc2.xml" "${O[@]}"
rm -f "$T/sim/controle.ini"
P2=$(sed -n 's/^Protocolo: //p' "$T/saida")
roda "nfeProc assíncrono assinado" 0 "$K2" -- assinatura verificar "$T/proc2.xml" --ca "$T/sim/ac-teste.pem"
roda "consultar a assíncrona" 0 '^cStat: 100$' "^Protocolo: $P2$" -- sefaz consultar "$K2" "${O[@]}"

roda "consultar autorizada" 0 '^cStat: 100$' "^Protocolo: $P1$" -- sefaz consultar "$K1" "${O[@]}"
roda "cce" 0 '^cStat: 135$' '^Protocolo: [0-9]{15}$' -- \
    sefaz cce "$K1" --sequencia 1 --correcao "Endereco de entrega: Rua das Flores, 100" --saida "$T/cce.xml" "${O[@]}"
[ -s "$T/cce.xml" ] && ok "cce grava o evento" || falha "cce não gravou $T/cce.xml"
roda "cancelar" 0 '^cStat: 135$' '^Protocolo: [0-9]{15}$' -- \
    sefaz cancelar "$K1" --protocolo "$P1" --justificativa "Nota emitida com valor errado" "${O[@]}"
roda "consultar cancelada" 0 '^cStat: 101$' -- sefaz consultar "$K1" "${O[@]}"
roda "inutilizar" 0 '^cStat: 102$' '^Protocolo: [0-9]{15}$' -- \
    sefaz inutilizar --cnpj "${K1:6:14}" --ano "${K1:2:2}" --serie 1 --inicial 200 --final 210 \
    --justificativa "Numeracao pulada por falha do sistema" --saida "$T/inut.xml" "${O[@]}"
grep -q '<ProcInutNFe' "$T/inut.xml" 2>/dev/null && ok "inutilizar grava o ProcInutNFe" ||
    falha "inutilizar não gravou o ProcInutNFe"

# --- refused by the authority: exit 1 --------------------------------------------------------------------------
roda "autorizar a mesma NF-e de novo: duplicidade" 1 '^cStat: 204$' -- \
    sefaz autorizar "$T/nfe2.xml" --sincrono --saida "$T/dup.xml" "${O[@]}"
[ ! -e "$T/dup.xml" ] && ok "recusa não grava nfeProc" || falha "a recusa gravou $T/dup.xml"
roda "autorizar de novo a NF-e cancelada" 1 '^cStat: 218$' -- \
    sefaz autorizar "$NFE1" --sincrono --saida "$T/dup.xml" "${O[@]}"
roda "cancelar de novo" 1 '^cStat: 420$' -- \
    sefaz cancelar "$K1" --protocolo "$P1" --justificativa "Nota emitida com valor errado" "${O[@]}"
roda "inutilizar a mesma faixa" 1 '^cStat: 563$' -- \
    sefaz inutilizar --cnpj "${K1:6:14}" --ano "${K1:2:2}" --serie 1 --inicial 200 --final 210 \
    --justificativa "Numeracao pulada por falha do sistema" "${O[@]}"

# --- other failures: exit 2, with a clear message ---------------------------------------------------------------
(
    unset NOTIVO_CERT_SENHA
    roda "status sem NOTIVO_CERT_SENHA" 2 'NOTIVO_CERT_SENHA' -- sefaz status "${O[@]}"
    roda "autorizar sem NOTIVO_CERT_SENHA" 2 'NOTIVO_CERT_SENHA' -- sefaz autorizar "$T/nfe2.xml" "${O[@]}"
    echo "$PASSOU $FALHOU" >"$T/contagem"
)
read -r PASSOU FALHOU <"$T/contagem"
(
    export NOTIVO_CERT_SENHA=$ERRADA
    roda "status com senha errada" 2 '[Ss]enha' -- sefaz status "${O[@]}"
    roda "autorizar com senha errada" 2 '[Ss]enha' -- sefaz autorizar "$T/nfe2.xml" "${O[@]}"
    roda "cce com senha errada" 2 '[Ss]enha' -- \
        sefaz cce "$K2" --sequencia 1 --correcao "Endereco de entrega: Rua das Flores, 100" "${O[@]}"
    roda "inutilizar com senha errada" 2 '[Ss]enha' -- \
        sefaz inutilizar --cnpj "${K1:6:14}" --ano "${K1:2:2}" --serie 1 --inicial 300 --final 310 \
        --justificativa "Numeracao pulada por falha do sistema" "${O[@]}"
    echo "$PASSOU $FALHOU" >"$T/contagem"
)
read -r PASSOU FALHOU <"$T/contagem"
roda "autorizar sem o arquivo PFX" 2 'nao-existe.pfx' -- \
    sefaz autorizar "$T/nfe2.xml" --pfx "$T/nao-existe.pfx" "${COMUNS[@]}"
roda "cancelar com protocolo malformado (schema, nada enviado)" 2 'nProt' -- \
    sefaz cancelar "$K2" --protocolo 1 --justificativa "Nota emitida com valor errado" "${O[@]}"
printf '[General]\nhttp500=true\n' >"$T/sim/controle.ini"
roda "status com HTTP 500" 2 '500' -- sefaz status "${O[@]}"
printf '[General]\nhtml=true\n' >"$T/sim/controle.ini"
roda "status respondido com uma página HTML" 2 'não é um XML SOAP: text/html' -- sefaz status "${O[@]}"
printf '[General]\nbinario=true\n' >"$T/sim/controle.ini"
roda "status respondido com bytes binários" 2 'não é um XML SOAP' -- sefaz status "${O[@]}"
if [ "$(wc -c <"$T/saida")" -lt 2000 ] && ! grep -q $'\x1b' "$T/saida"; then
    ok "resposta binária citada curta e sem sequências de terminal"
else
    falha "resposta binária copiada para a mensagem ($(wc -c <"$T/saida") bytes)"
fi
rm -f "$T/sim/controle.ini"
for t in 0 abc -5 999999999999; do
    roda "--timeout $t recusado" 2 'timeout' -- sefaz status "${O[@]}" --timeout "$t"
done

# --- the password appears in no output and in no written document ------------------------------------------------
if grep -qF -e "$SENHA" -e "$ERRADA" "$T/todas-saidas" "$T"/proc*.xml "$T"/cce.xml "$T"/inut.xml 2>/dev/null; then
    falha "a senha aparece na saída ou num arquivo gravado"
else
    ok "a senha não aparece em nenhuma saída"
fi

terminar
