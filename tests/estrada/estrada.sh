#!/bin/bash
# The whole road of a new user, from the command line only, on the default database (embedded Firebird) and
# against the SEFAZ simulator in homologation (which refuses what the authority refuses): database, emitter
# with its certificate, nature of operation, a client and products with Brazilian data that starts with 0
# (CEP 01001-000, a CPF 012..., NCM 02...), accents and symbols in names, a draft imported, authorized,
# corrected (CC-e), cancelled, refused again locally with the authority's codes, a range voided, and a send
# killed in the middle and settled by the next command.
#
# uso: estrada.sh NOTIVO_CLI SEFAZ_SIM PASTA_SCHEMAS

set -u
CLI=$1
SIM=$2
XSD=$3
NOME_TESTE=estrada
source "$(dirname "$0")/../comum/ponta-a-ponta.sh"

# roda NOME RC_ESPERADO PADRAO... -- ARGS: runs notivo-cli ARGS in the user's folder, checks the exit code and
# that every PADRAO matches a line of standard output.
roda() {
    local nome=$1 esperado=$2
    shift 2
    separar "$@"
    (cd "$T/usuario" && "$CLI" "${ARGS[@]}") >"$T/saida" 2>"$T/erro"
    local rc=$?
    cat "$T/saida" "$T/erro" >"$T/mostrar"
    confere "$nome" "$rc" "$esperado" "$T/saida" "$T/mostrar" "${PADROES[@]}"
}

# --- the simulator (SP, homologation) --------------------------------------------------------------------------
mkdir -p "$T/usuario"
iniciar_simulador "$SIM" 240 --uf SP --ambiente H --schemas "$XSD" --senha 1234
export NOTIVO_CERT_SENHA=1234

# --- database and settings ---------------------------------------------------------------------------------------
roda "db criar: Firebird embarcado por padrão" 0 'NOTIVO\.FDB' -- db criar
grep -q '^TIPO_BANCO=0' "$T/usuario/String_Conexao.ini" && ok "INI aponta o Firebird" || falha "INI sem TIPO_BANCO=0"
cat >>"$T/usuario/String_Conexao.ini" <<FIM
[PARAMETROS]
SERVICOS_SEFAZ=$T/sim/servicos.ini
ARQUIVO_CA_ADICIONAL=$T/sim/ac-teste.pem
PASTA_SCHEMAS=$XSD
PASTA_DOCUMENTOS=$T/usuario/DOCUMENTOS
FIM

# --- registries --------------------------------------------------------------------------------------------------
roda "emitente criar (CEP 01001-000, homologação)" 0 '^Emissor gravado: 1$' -- emitente criar \
    --RAZAO_SOCIAL "EMPRESA TESTE LTDA" --CNPJ 12.345.678/0001-95 --CRT 3 --UF SP --CIDADE 3550308 \
    --IE 110.042.490.114 --ENDERECO "PRAÇA DA SÉ" --NUMERO 100 --BAIRRO "SÉ" --CEP 01001-000 \
    --DESC_CIDADE "SÃO PAULO" --FONE "(11) 3333-4444" --pfx "$T/sim/empresa-teste.pfx" --WS_TIPO_AMBIENTE H \
    --EMISSOR_PADRAO 1
roda "emitente listar: ambiente e série" 0 $'^1\t12345678000195\t.*\tH \\(homologação\\)\t0$' -- emitente listar
roda "natureza: as usuais vêm com o banco" 0 $'^1\tVENDA DE MERCADORIA$' $'^3\tDEVOLUÇÃO DE COMPRA$' -- natureza listar
roda "cliente criar (CPF 012..., CEP 01310-100, acentos)" 0 '^Cliente gravado: 1$' -- cliente criar \
    --NOME "JOÃO D'ÁVILA & FILHA" --TIPO_PESSOA F --CNPJ_CPF 012.345.678-90 --CEP 01310-100 \
    --ENDERECO "AVENIDA PAULISTA" --NUMERO 1000 --BAIRRO "BELA VISTA" --CIDADE 3550308 --MUNICIPIO "SÃO PAULO" \
    --UF SP --CONSUMIDOR_FINAL 1 --FONE "(11) 98888-7777"
roda "cliente listar: CPF com o zero" 0 $'^1\t01234567890\tJOÃO D\'ÁVILA & FILHA' -- cliente listar
for p in "C1 ALCATRA 02013000 45.90" "C2 CONEXAO 39174090 3.35"; do
    set -- $p
    roda "produto criar $1 (NCM $3)" 0 '^Produto gravado: ' -- produto criar --CODIGO "$1" --DESCRICAO "$2" \
        --NCM "$3" --CST 00 --VL_UNITARIO "$4" --UND UN --ICMS_ALIQUOTA 18 --ID_CSTPIS 01 --PIS_ALIQUOTA 1.65 \
        --ID_CSTCOFINS 01 --COFINS_ALIQUOTA 7.6 --VENDA_CFOP_DENTRO 5102 --VENDA_CFOP_FORA 6102 --REF_CST 000 \
        --REF_CCLASSTRIB 000001 --REF_ALIQ_CBS 0.9 --REF_ALIQ_IBS_UF 0.1
done
roda "produto listar: NCM com o zero" 0 $'\t02013000\t' -- produto listar

# --- the NF-e ----------------------------------------------------------------------------------------------------
cat >"$T/usuario/rascunho.json" <<'FIM'
{"cliente": "012.345.678-90", "natureza": "VENDA DE MERCADORIA", "MEIO_PAGAMENTO": "01", "TIPOFRETE": 9,
 "OBSERVACAO": "Pedido 0042 – entrega às 8h", "itens": [{"codigo": "C1", "QUANTIDADE": 2.5}, {"codigo": "C2", "QUANTIDADE": 100}]}
FIM
roda "nfe importar" 0 '^NF-e 000001 série 0 \(homologação\) gravada' '^VL_TOTAL_NF +449,75$' -- \
    nfe importar rascunho.json
roda "nfe autorizar" 0 '^Situacao: E$' '^cStat: 100$' '^Protocolo: [0-9]{15}$' -- nfe autorizar 1 --serie 0
roda "nfe xml do autorizado" 0 "^$T/usuario/proc1.xml$" -- nfe xml 1 --serie 0 --saida "$T/usuario/proc1.xml"
for t in '<nfeProc ' '<CEP>01001000</CEP>' '<CEP>01310100</CEP>' '<CPF>01234567890</CPF>' '<NCM>02013000</NCM>' \
    '<xNome>NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL</xNome>' '<nProt>[0-9]{15}</nProt>' \
    '<dhEmi>[0-9T:-]+-03:00</dhEmi>' '<vNFTot>449.75</vNFTot>'; do
    grep -Eq -- "$t" "$T/usuario/proc1.xml" && ok "nfeProc tem $t" || falha "nfeProc sem $t"
done
# dhEmi is the true instant (within the minutes the road took), whatever the machine's zone
emitida=$(date -d "$(grep -o '<dhEmi>[^<]*' "$T/usuario/proc1.xml" | cut -c8-)" +%s 2>/dev/null || echo 0)
[ $(($(date +%s) - emitida)) -ge 0 ] && [ $(($(date +%s) - emitida)) -lt 900 ] && ok "dhEmi é o instante verdadeiro" ||
    falha "dhEmi fora do instante verdadeiro: $(grep -o '<dhEmi>[^<]*' "$T/usuario/proc1.xml")"
(cd "$T/usuario" && "$CLI" nfe xml 1 --serie 0) >"$T/proc1-saida.xml" 2>/dev/null
cmp -s "$T/proc1-saida.xml" "$T/usuario/proc1.xml" && ok "nfe xml na saída padrão, igual ao arquivo" ||
    falha "nfe xml na saída padrão difere do arquivo"
roda "nfe danfe do autorizado" 0 -- nfe danfe 1 --serie 0 --saida "$T/usuario/danfe.pdf"
if pdftotext -layout "$T/usuario/danfe.pdf" "$T/danfe.txt" 2>/dev/null; then
    for t in "CEP: 01001-000" "012.345.678-90" "01310-100" "0201.30.00|02013000" \
        "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL"; do
        grep -Eq -- "$t" "$T/danfe.txt" && ok "DANFE mostra $t" || falha "DANFE sem $t"
    done
else
    falha "DANFE ilegível"
fi
roda "nfe cce" 0 '^cStat: 135$' -- nfe cce 1 --serie 0 --correcao "Endereço de entrega: Rua Dr. Falcão, 56"
roda "nfe cancelar" 0 '^Situacao: C$' '^cStat: 135$' -- \
    nfe cancelar 1 --serie 0 --justificativa "Cancelamento por erro de digitação"
roda "cancelar de novo: 420 sem enviar" 1 '^cStat: 420$' '^xMotivo: Rejeição: Cancelamento para NF-e já cancelada$' -- \
    nfe cancelar 1 --serie 0 --justificativa "Cancelamento por erro de digitação"
roda "cce na cancelada: 580" 1 '^cStat: 580$' -- \
    nfe cce 1 --serie 0 --correcao "Endereço de entrega: Rua Dr. Falcão, 56"
roda "inutilizar número usado: 241" 1 '^cStat: 241$' -- \
    nfe inutilizar --serie 0 --inicial 1 --final 3 --justificativa "Numeração pulada por falha do sistema"
roda "inutilizar 2 a 3" 0 '^cStat: 102$' -- \
    nfe inutilizar --serie 0 --inicial 2 --final 3 --justificativa "Numeração pulada por falha do sistema"
roda "a próxima NF-e pula a faixa inutilizada" 0 '^NF-e 000004 série 0' -- nfe importar rascunho.json
roda "nfe xml em digitação: montado, sem assinatura" 0 '<NFe xmlns' -- nfe xml 4 --serie 0
grep -q '<Signature' "$T/saida" && falha "o XML em digitação veio assinado" || ok "o XML em digitação não é assinado"
roda "nfe xml de número inexistente" 2 -- nfe xml 99 --serie 0

# --- a send killed in the middle, settled by the next command ----------------------------------------------------
printf '[General]\natraso=4000\nservico=enviNFe\n' >"$T/sim/controle.ini"
(cd "$T/usuario" && exec "$CLI" nfe autorizar 4 --serie 0) >"$T/morto.out" 2>&1 &
PID_ENVIO=$!
for _ in $(seq 1 100); do
    grep -q 'Enviando dados da NF-e' "$T/morto.out" && break
    sleep 0.1
done
sleep 1
kill -9 "$PID_ENVIO" 2>/dev/null
wait "$PID_ENVIO" 2>/dev/null
rm -f "$T/sim/controle.ini"
roda "morto no envio: T, com a chave" 0 $'^000004\t0\tH\tT ' -- nfe listar
roda "a próxima tentativa acerta pela consulta" 0 '^Situacao: E$' '^cStat: 100$' -- nfe autorizar 4 --serie 0
roda "nfe listar: letras e palavras" 0 $'^000004\t0\tH\tE AUTORIZADA' $'^000001\t0\tH\tC CANCELADA' -- nfe listar

terminar
