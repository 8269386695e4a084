#!/usr/bin/env python3
"""A new user's road on the command line, as the README writes it, on the default database (embedded
Firebird): natureza, emitente, cliente and produto criar, emitente listar, a draft imported and listed. Then
what the README promises around it: each criar's --help is the README's list of fields, the checks of
natureza criar, the warning of an emitter made in production, the status letter of nfe listar.

uso: cli_cadastros.py NOTIVO_CLI README.md GERAR_CERTIFICADOS
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

CLI, README, GERAR = sys.argv[1], sys.argv[2], sys.argv[3]
falhas = []
passou = 0
pasta = tempfile.mkdtemp(prefix="cli-cadastros-")


def cli(*args, entrada=None, env=None):
    ambiente = dict(os.environ, **(env or {}))
    r = subprocess.run([CLI, *args], capture_output=True, text=True, timeout=120, cwd=pasta, input=entrada,
                       env=ambiente)
    return r.returncode, r.stdout, r.stderr


def confere(nome, condicao, detalhe=""):
    global passou
    print(("ok    " if condicao else "FALHA ") + nome)
    if condicao:
        passou += 1
    else:
        falhas.append(nome)
        if detalhe:
            print("      " + str(detalhe)[:3000])


texto = open(README, encoding="utf-8").read()
secao = texto.split("## Registries from the command line", 1)[1]

# --- the road, line by line as the README writes it ------------------------------------------------------------
# The simulator's test certificate (the same company, password 1234) comes from the test certificate maker.
certificados = os.path.join(pasta, "certificados")
subprocess.run([GERAR, certificados, "1234"], check=True, capture_output=True)
pfx = os.path.join(certificados, "empresa-teste.pfx")

bloco = re.search(r"```bash\n(.*?)```", secao, re.S).group(1)
saidas = {}
for linha in bloco.splitlines():
    linha = linha.strip()
    if "notivo-cli" not in linha or linha.startswith(("cd ", "../build/")):
        continue
    entrada = None
    if " | " in linha:
        eco, linha = linha.split(" | ", 1)
        entrada = shlex.split(eco)[1]
    partes = shlex.split(linha, comments=True)
    env = {}
    while "=" in partes[0] and not partes[0].startswith("./"):
        nome, valor = partes.pop(0).split("=", 1)
        env[nome] = valor
    assert partes[0] == "./notivo-cli", linha
    args = [pfx if a == "/tmp/sim/empresa-teste.pfx" else a for a in partes[1:]]
    rc, out, err = cli(*args, entrada=entrada, env=env)
    comando = " ".join(args[:2])
    saidas[comando] = (out, err)
    confere("README: " + comando, rc == 0, (rc, out, err))

out, err = saidas.get("emitente criar", ("", ""))
confere("emitente em homologação: gravado sem aviso", out.strip() == "Emissor gravado: 1" and "AVISO" not in err,
        out + err)
out, err = saidas.get("emitente listar", ("", ""))
confere("emitente listar: ambiente e série",
        out.splitlines()[0].endswith("\tAMBIENTE\tSERIE_NFE") and out.splitlines()[1].endswith("\tH (homologação)\t0"),
        out)
out, err = saidas.get("nfe importar", ("", ""))
confere("rascunho gravado na série 0", out.startswith("NF-e 000001 série 0 (homologação) gravada em digitação"),
        out + err)
out, err = saidas.get("nfe listar", ("", ""))
confere("nfe listar: a letra e a palavra", "\n000001\t0\tH\tA DIGITAÇÃO\t" in out, out)
rc, out, err = cli("nfe", "listar", "--status", "A")
confere("nfe listar --status A", rc == 0 and len(out.splitlines()) == 2, out + err)

# --- each criar's --help is the README's list ------------------------------------------------------------------
for comando in ("emitente criar", "cliente criar", "produto criar"):
    achado = re.search(r"`notivo-cli %s --help`:\n\n```text\n(.*?)```" % comando, secao, re.S)
    rc, out, err = cli(*comando.split(), "--help")
    confere("--help de %s igual ao README" % comando, rc == 0 and achado and achado.group(1) == out,
            out if achado else "sem o bloco no README")

# --- natureza criar: the window's checks, nothing written when refused --------------------------------------------
for nome, args, mensagem in (
        ("vazia", ["  "], "Informe a DESCRIÇÃO !"),
        ("longa", ["X" * 61], "DESCRIÇÃO deve possuir no máximo 60 caracteres (tem 61) !"),
        ("repetida, outra caixa e acento", ["--DESCRICAO", "venda de mercadória"],
         "Esta natureza da operação já está cadastrada: 1 - VENDA DE MERCADORIA !"),
        ("duas descrições", ["VENDA", "DEVOLUCAO"], "Informe a descrição entre aspas")):
    rc, out, err = cli("natureza", "criar", *args)
    confere("natureza recusada: " + nome, rc == 1 and err.strip().startswith(mensagem) and out == "", (rc, out, err))
out, err = saidas.get("natureza listar", ("", ""))
linhas = out.splitlines()
confere("natureza listar: as usuais vêm com o banco, em ordem de descrição",
        linhas[0] == "ID_NATOPERACAO\tDESCRICAO" and "1\tVENDA DE MERCADORIA" in linhas
        and "3\tDEVOLUÇÃO DE COMPRA" in linhas and linhas[1:] == sorted(linhas[1:], key=lambda l: l.split("\t")[1]),
        out + err)
rc, out, err = cli("natureza", "criar", "remessa para\nfeira")
proxima = max(int(l.split("\t")[0]) for l in linhas[1:]) + 1
confere("natureza numa linha, em maiúsculas, a chave depois das usuais",
        rc == 0 and out.strip() == "Natureza gravada: %d" % proxima, out + err)
rc, out, err = cli("natureza", "listar", "--termo", "feira")
confere("natureza listar --termo", out.splitlines()[1:] == ["%d\tREMESSA PARA FEIRA" % proxima], out)

# --- produto criar: numbers no column can hold are refused naming the field, nothing written -------------------
produto = ["produto", "criar", "--CODIGO", "H1", "--DESCRICAO", "HOSTIL", "--NCM", "61091000", "--CST", "102",
           "--VENDA_CFOP_DENTRO", "5102", "--VENDA_CFOP_FORA", "6102"]
for valor, campo in (("nan", "VL_UNITARIO"), ("inf", "VL_UNITARIO"), ("-inf", "VL_UNITARIO"), ("1e308", "VL_UNITARIO"),
                     ("1e15", "VL_UNITARIO"), ("-1", "VL_UNITARIO"), ("0x10", "VL_UNITARIO"),
                     ("150", "ICMS_ALIQUOTA"), ("nan", "QUANTIDADE_TRIBUTAVEL")):
    extra = ["--VL_UNITARIO", "10"] if campo != "VL_UNITARIO" else []
    rc, out, err = cli(*produto, *extra, "--" + campo, valor)
    confere("produto recusado: %s %s" % (campo, valor), rc != 0 and err.strip().startswith(campo + ": ") and out == "",
            (rc, out, err))
rc, out, err = cli("produto", "listar", "--termo", "HOSTIL")
confere("produto recusado: nada gravado", len(out.strip().splitlines()) <= 1, out + err)

# --- the windows' refusal tables, through the command line: the same rule, the same sentence, nothing written ---
# Each row is a row of the matching window's table (tests/cadastros/test_janelas_cadastros.cpp): the rules live in
# the services, so the command line refuses in the same order with the same words.
def tabela_de_recusas(comando, base, casos, listar):
    antes = cli(*listar)[1]
    for regra, mudancas, mensagem in casos:
        campos = dict(base)
        for chave, valor in mudancas.items():
            if valor is None:
                campos.pop(chave, None)
            else:
                campos[chave] = valor
        args = comando.split() + [a for par in campos.items() for a in ("--" + par[0], par[1])]
        rc, out, err = cli(*args)
        confere("%s recusado como na janela: %s" % (comando, regra),
                rc == 1 and err.strip().startswith(mensagem) and out == "", (rc, out, err))
    confere("%s: nada gravado pelas recusas" % comando, cli(*listar)[1] == antes)


tabela_de_recusas("emitente criar",
                  {"RAZAO_SOCIAL": "OUTRA EMPRESA LTDA", "CNPJ": "11.222.333/0001-81", "IE": "110042490114",
                   "ENDERECO": "PRACA DA SE", "NUMERO": "1", "BAIRRO": "SE", "CEP": "01001000", "CIDADE": "3550308",
                   "UF": "SP", "CRT": "3", "WS_TIPO_AMBIENTE": "H"},
                  [("razão vazia antes do CNPJ curto", {"RAZAO_SOCIAL": "", "CNPJ": "123"}, "Informe a RAZAO SOCIAL !"),
                   ("13 dígitos", {"CNPJ": "1234567800019"}, "CNPJ/CPF deve possuir 14 ou 11 dígitos !"),
                   ("sem CRT antes da cidade", {"CRT": None, "CIDADE": ""}, "Informe o CRT do Emissor !"),
                   ("sem cidade", {"CIDADE": ""}, "Informe o código IBGE !"),
                   ("dígito do CNPJ", {"CNPJ": "12345678000196"},
                    'CNPJ "12345678000196" inválido: Dígito verificador do CNPJ inválido !'),
                   ("IE de SP errada", {"IE": "110042490115"},
                    'Inscrição Estadual "110042490115" inválida para a UF SP !'),
                   ("tentativas demais", {"NUMERO_TENTATIVAS": "9"}, "Nº de Tentativas deve ser no máximo 5 !"),
                   ("intervalo curto", {"INTERVALO_TENTATIVAS": "999"},
                    "Interv. entre Tentativas deve ser no mínimo 1000 milissegundos !")],
                  ["emitente", "listar"])
tabela_de_recusas("cliente criar",
                  {"NOME": "CLIENTE TESTE", "CNPJ_CPF": "11222333000181", "TIPO_PESSOA": "J", "CEP": "01310100",
                   "ENDERECO": "AVENIDA PAULISTA", "NUMERO": "1000", "BAIRRO": "BELA VISTA", "CIDADE": "3550308",
                   "MUNICIPIO": "SAO PAULO", "UF": "SP"},
                  [("razão", {"NOME": ""}, "Informe a RAZÃO SOCIAL !"),
                   ("documento antes do CEP", {"CNPJ_CPF": "", "CEP": ""}, "Informe a CNPJ/CPF !"),
                   ("dígito do CPF antes do endereço", {"CNPJ_CPF": "52998224724", "TIPO_PESSOA": "F", "NUMERO": ""},
                    'CPF "52998224724" inválido: Dígito verificador do CPF inválido !'),
                   ("CEP curto", {"CEP": "0131010"}, "Informe o CEP !"),
                   ("rua", {"ENDERECO": ""}, "Informe a RUA !"),
                   ("número", {"NUMERO": ""}, "Informe o NÚMERO !"),
                   ("cidade", {"CIDADE": ""}, "Informe o CÓDIGO IBGE !"),
                   ("bairro", {"BAIRRO": ""}, "Informe o BAIRRO !")],
                  ["cliente", "listar"])
tabela_de_recusas("produto criar",
                  {"CODIGO": "R1", "DESCRICAO": "CANETA AZUL", "NCM": "96081000", "CST": "102",
                   "VENDA_CFOP_DENTRO": "5102", "VENDA_CFOP_FORA": "6102"},
                  [("escala NAO sem fabricante", {"ESCALA_RELEVANTE": "NAO"}, "Informe o CNPJ do FABRICANTE"),
                   ("GTIN errado", {"GTIN": "7891000053509"}, "Informe o GTIN do Produto"),
                   ("descrição", {"DESCRICAO": ""}, "Informe a DESCRIÇÃO do Produto"),
                   ("NCM de 4", {"NCM": "9608"}, "NCM deve conter 2 ou 8 dígitos"),
                   ("CEST de 6", {"CEST": "123456"}, "CEST deve conter 7 dígitos"),
                   ("quantidade 0", {"QUANTIDADE_TRIBUTAVEL": "0"}, "Informe a QUANTIDADE TRIBUTÁVEL do Produto"),
                   ("sem CST/CSOSN", {"CST": None}, "Informe o CST/CSOSN do Produto")],
                  ["produto", "listar"])

# --- an emitter made in production says so -----------------------------------------------------------------------
rc, out, err = cli("emitente", "criar", "--RAZAO_SOCIAL", "OUTRA EMPRESA LTDA", "--CNPJ", "11.222.333/0001-81",
                   "--CRT", "3", "--UF", "SP", "--CIDADE", "3550308")
confere("emitente em produção: aviso no stderr",
        rc == 0 and out.strip() == "Emissor gravado: 2" and "AVISO: emissor 2 criado em PRODUÇÃO" in err, out + err)
rc, out, err = cli("emitente", "listar")
confere("emitente listar: produção na série 1", "\tP (produção)\t1" in out.splitlines()[2], out)
rc, out, err = cli("emitente", "criar", "--RAZAO_SOCIAL", "X", "--CNPJ", "11.444.777/0001-61", "--CRT", "3",
                   "--UF", "SP", "--CIDADE", "3550308", "--WS_TIPO_AMBIENTE", "H")
confere("emitente em homologação: sem aviso", rc == 0 and "AVISO" not in err, out + err)

# --- the database's own English reaches the command line as one Portuguese sentence --------------------------
linhas = ["codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;"
          "vigenciafim;chave;versao;fonte"]
linhas += ["%08d;;0;\"Produto %d\";4.20;6.20;18.00;0.00;01/01/2026;30/06/2026;A1B2C3;26.1.A;IBPT" % (1012100 + i * 7, i)
           for i in range(1000)]
with open(os.path.join(pasta, "ibpt.csv"), "w", encoding="utf-8") as f:
    f.write("\n".join(linhas + [linhas[1]]) + "\n")  # the first row twice
rc, out, err = cli("ibpt", "carregar", "ibpt.csv")
confere("IBPT com linha repetida: em português, nada gravado",
        rc == 2 and err.strip() == "[IBPT CARREGAR] Já existe um registro com o mesmo código ou a mesma chave: nada "
        "foi gravado." and "duplicate" not in err, (rc, out, err))

# --- another program holding the embedded database: refused in Portuguese, pointing to a shared server --------
if shutil.which("isql-fb"):
    outro = subprocess.Popen(["isql-fb", "-user", "SYSDBA", os.path.join(pasta, "dados", "NOTIVO.FDB")],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=pasta)
    try:
        for _ in range(20):
            rc, out, err = cli("natureza", "listar")
            if rc != 0:
                break
            time.sleep(0.25)
        confere("banco em uso por outro programa: em português, com o servidor compartilhado",
                rc == 2 and err.startswith("[NATUREZA LISTAR] O banco de dados está em uso por outro programa")
                and "servidor Firebird compartilhado" in err and "engine instance" not in err, (rc, out, err))
    finally:
        outro.stdin.close()
        outro.wait(timeout=30)
    rc, out, err = cli("natureza", "listar")
    confere("o outro programa saiu: o banco abre de novo", rc == 0, (rc, out, err))

shutil.rmtree(pasta, ignore_errors=True)
print("%d passed, %d failed" % (passou, len(falhas)))
sys.exit(1 if falhas else 0)
