#!/usr/bin/env python3
"""notivo-cli nfe importar and nfe listar as an ERP would run them, on a fresh SQLite database: the draft
example of the README, a batch with a refused draft in the middle, a file that is not JSON, the list, and
which emitter a command works for.

uso: cli_nfe.py NOTIVO_CLI README.md
"""
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile

CLI, README = sys.argv[1], sys.argv[2]
falhas = []
pasta = tempfile.mkdtemp(prefix="cli-nfe-")


def cli(*args, entrada=None):
    r = subprocess.run([CLI, *args], capture_output=True, text=True, timeout=90, cwd=pasta, input=entrada)
    return r.returncode, r.stdout, r.stderr


def confere(nome, condicao, detalhe=""):
    print(("ok    " if condicao else "FALHA ") + nome)
    if not condicao:
        falhas.append(nome)
        if detalhe:
            print("      " + str(detalhe)[:2000])


def arquivo(conteudo):
    nome = os.path.join(pasta, "r%d.json" % len(os.listdir(pasta)))
    with open(nome, "w", encoding="utf-8") as f:
        f.write(conteudo if isinstance(conteudo, str) else json.dumps(conteudo))
    return nome


banco = os.path.join(pasta, "notivo.db")
rc, out, err = cli("db", "criar", "--tipo", "sqlite", "--banco", banco)
confere("db criar", rc == 0, err)
# no emitter yet: the draft commands say so, the others ask for one
for args, texto in ((("nfe", "listar"), "Nenhum emissor cadastrado !"),
                    (("produto", "listar"), "Informe o emissor com --emitente ID.")):
    rc, out, err = cli(*args)
    confere("sem emissor: " + " ".join(args), rc == 2 and err.strip() == texto, (rc, err))

# an emitter of the Simples in SP, a client with the README's CPF, the products "A1" and 12, a nature
con = sqlite3.connect(banco)
con.execute("INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, CRT, UF, STATUS, SERIE, SERIE_INICIAL, "
            "NUMERO_NOTA, WS_TIPO_AMBIENTE, ALIQUOTA_SN, EMISSOR_PADRAO) VALUES "
            "(1, 'LOJA', '11222333000181', 1, 'SP', 'ATIVO', 1, 1, 0, 'H', 2.5, 1)")
con.execute("INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME, CNPJ_CPF, UF) VALUES "
            "(7, 1, 'MARIA DA SILVA', '52998224725', 'SP')")
for ident, codigo, preco in ((11, "A1", 10.0), (12, "B2", 33.33)):
    con.execute("INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, DESCRICAO, NCM, VL_UNITARIO, UND, ORIGEM, "
                "CST, ID_CSTPIS, ID_CSTCOFINS, ID_CSTIPI, VENDA_CFOP_DENTRO, VENDA_CFOP_FORA, DEVOL_CFOP_DENTRO, "
                "DEVOL_CFOP_FORA) VALUES (?, 1, ?, ?, '22030000', ?, 'UN', 0, '102', '49', '49', '53', 5102, 6102, "
                "1202, 2202)", (ident, codigo, "PRODUTO " + codigo, preco))
# Nature 1, VENDA DE MERCADORIA, comes with the database.
con.commit()


def nfes():
    return con.execute("SELECT COUNT(*) FROM TB_NFE").fetchone()[0]


# the README's example, as it is written there
texto = open(README, encoding="utf-8").read()
exemplo = re.search(r"## NF-e drafts from other systems.*?```json\n(.*?)```", texto, re.S).group(1)
rc, out, err = cli("nfe", "importar", arquivo(exemplo))
confere("exemplo do README: gravado", rc == 0, out + err)
confere("exemplo do README: uma linha por rascunho", out.count("gravada em digitação") == 2, out)
confere("exemplo do README: totais", "VL_TOTAL_NF 54,90" in out, out)
linha = con.execute("SELECT NUMERO, SITUACAO, VL_PRODUTOS, VL_DESCONTO, VL_FRETE, VL_TOTAL_NF, FINALIDADE "
                    "FROM TB_NFE ORDER BY NUMERO").fetchall()
confere("exemplo do README: no banco", [tuple(l[:2]) for l in linha] == [(1, "A"), (2, "A")], linha)
confere("exemplo do README: valores", linha and abs(linha[0][5] - 54.90) < 0.005 and linha[1][6] == 4, linha)

# one draft, JSON answer, from standard input
um = {"cliente": 7, "natureza": 1, "MEIO_PAGAMENTO": "01", "OBSERVACAO": "ME/EPP",
      "itens": [{"produto": 12, "QUANTIDADE": 3}]}
rc, out, err = cli("nfe", "importar", "-", "--json", entrada=json.dumps(um))
resposta = json.loads(out) if rc == 0 else {}
confere("um rascunho em JSON", resposta.get("numero") == 3 and abs(resposta["totais"]["VL_TOTAL_NF"] - 99.99) < 1e-9,
        out + err)

# a batch with a refused draft in the middle: the others are saved, exit 1
ruim = dict(um, itens=[{"produto": 12, "QUANTIDADE": 0}])
rc, out, err = cli("nfe", "importar", arquivo([um, ruim, um]))
confere("lote: código 1", rc == 1, out + err)
confere("lote: erro do segundo", "rascunho 2: ERRO: Item 1: Preencha o campo QUANTIDADE !" in err, err)
confere("lote: os outros gravados", nfes() == 5 and "2 de 3 rascunhos gravados." in err, (nfes(), err))

# one refused draft: exit 1, the message, nothing written
rc, out, err = cli("nfe", "importar", arquivo(dict(um, MEIO_PAGAMENTO="")))
confere("recusado: mensagem", rc == 1 and err.strip() == "Informe o MEIO DE PAGAMENTO !" and out == "", out + err)
# not JSON: exit 2, nothing written
rc, out, err = cli("nfe", "importar", arquivo('[{"cliente": 7,'))
confere("JSON malformado: código 2", rc == 2 and "JSON inválido" in err, err)
rc, out, err = cli("nfe", "importar", os.path.join(pasta, "nao-existe.json"))
confere("arquivo ausente: código 2", rc == 2, err)
# drafts that could never be authorized or hold numbers no column can: refused naming the field, nothing
# written
item = {"produto": 12, "QUANTIDADE": 1}
hostis = (
    ("QUANTIDADE 1e308", dict(um, itens=[dict(item, QUANTIDADE=1e308)]), "Item 1.QUANTIDADE: "),
    ("VL_UNITARIO 1e15", dict(um, itens=[dict(item, VL_UNITARIO=1e15)]), "Item 1.VL_UNITARIO: "),
    ("total past 13 digits", dict(um, itens=[dict(item, QUANTIDADE=99999999999, VL_UNITARIO=99999999999)]),
     "campo SUB_TOTAL"),
    ("sum of the items past 13 digits", dict(um, itens=[dict(item, QUANTIDADE=90000, VL_UNITARIO=99999999)] * 2),
     "VL_"),
    ("ICMS_ALIQUOTA 150", dict(um, itens=[dict(item, ICMS_ALIQUOTA=150)]), "Item 1.ICMS_ALIQUOTA: "),
    ("desconto 1e300", dict(um, desconto=1e300), "desconto: "),
    ("ESC in OBSERVACAO", dict(um, OBSERVACAO="A\x1b[2JB"), "OBSERVACAO: caractere de controle (código 27)"),
    ("NUL in INF_ADICIONAL", dict(um, itens=[dict(item, INF_ADICIONAL="A\x00B")]),
     "Item 1.INF_ADICIONAL: caractere de controle (código 0)"),
    ("991 items", dict(um, itens=[item] * 991), "itens: a NF-e aceita no máximo 990 itens (o rascunho tem 991)."),
    ("DT_EMISSAO in 9999", dict(um, DT_EMISSAO="9999-01-01T10:00:00"), "DT_EMISSAO: a data 01/01/9999"),
    ("D_PREV_ENTREGA in 1900", dict(um, D_PREV_ENTREGA="1900-01-01"), "D_PREV_ENTREGA: a data 01/01/1900"),
)
for nome, rascunho, texto in hostis:
    rc, out, err = cli("nfe", "importar", arquivo(rascunho), "--json")
    resposta = json.loads(out) if out.strip().startswith("{") else {}
    confere("hostil: " + nome, rc == 1 and resposta.get("gravado") is False
            and (resposta.get("erro", "").startswith(texto) or texto.startswith("campo") and texto in resposta["erro"]
                 or texto == "VL_" and "passa do tamanho do campo" in resposta["erro"]),
            out + err)
rc, out, err = cli("nfe", "importar", arquivo('{"cliente": 7, "itens": [{"produto": 12, "QUANTIDADE": 1e400}]}'))
confere("hostil: QUANTIDADE 1e400", rc == 2 and "JSON inválido" in err, out + err)
# line breaks stay accepted in free text
rc, out, err = cli("nfe", "importar", arquivo(dict(um, OBSERVACAO="linha 1\r\nlinha 2")), "--json")
confere("quebras de linha aceitas", rc == 0, out + err)
con.execute("DELETE FROM TB_NFE_ITEM WHERE NUMERO = 6")
con.execute("DELETE FROM TB_NFE WHERE NUMERO = 6")
con.commit()
confere("nada gravado pelos recusados", nfes() == 5, nfes())

# the list
rc, out, err = cli("nfe", "listar", "--limite", "2")
linhas = out.strip().splitlines()
confere("listar: cabeçalho e os dois mais novos", rc == 0 and len(linhas) == 3 and linhas[1].startswith("000005\t"),
        out + err)
rc, out, err = cli("nfe", "listar", "--status", "X")
confere("listar: status inválido", rc == 2 and "Status inválido" in err, err)

# which emitter: --emitente ID, else the only one, else the default one; the same for every command
con.execute("INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, CRT, UF, STATUS, SERIE, SERIE_INICIAL, "
            "NUMERO_NOTA, WS_TIPO_AMBIENTE, EMISSOR_PADRAO) VALUES "
            "(2, 'FILIAL', '11444777000161', 3, 'SP', 'ATIVO', 1, 1, 0, 'H', 0)")
con.commit()
for nome, args, codigo, saida in (
        ("o padrão entre dois", ("nfe", "listar"), 0, 6),
        ("--emitente 2", ("nfe", "listar", "--emitente", "2"), 0, 1),
        ("--emitente desconhecido", ("nfe", "listar", "--emitente", "9"), 2, "Emissor 9 não encontrado !"),
        ("--emitente não numérico", ("produto", "listar", "--emitente", "x"), 2, "Emissor x não encontrado !"),
        ("dois sem padrão", ("nfe", "listar"), 2, "Informe o emissor com --emitente ID."),
        ("dois sem padrão, cadastro", ("cliente", "listar"), 2, "Informe o emissor com --emitente ID.")):
    if nome == "dois sem padrão":
        con.execute("UPDATE TB_EMPRESA SET EMISSOR_PADRAO = 0")
        con.commit()
    rc, out, err = cli(*args)
    certo = len(out.strip().splitlines()) == saida if codigo == 0 else err.strip() == saida
    confere("emissor: " + nome, rc == codigo and certo, (rc, out, err))

con.close()
shutil.rmtree(pasta, ignore_errors=True)
print("%d falha(s)" % len(falhas))
sys.exit(1 if falhas else 0)
