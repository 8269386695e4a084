#!/usr/bin/env python3
"""notivo-cli contador pacote as an office would script it, on a fresh SQLite database: the month's package
copied to the output folder (zips listing exactly the month's files, the report with the month's NF-e),
an empty month, a bad month, and --enviar to a real SMTP server (aiosmtpd) on loopback.

uso: cli_contador.py NOTIVO_CLI SMTP_SERVIDOR_PY
"""
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import zipfile

CLI, SMTP = sys.argv[1], sys.argv[2]
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
falhas = []
pasta = tempfile.mkdtemp(prefix="cli-contador-")
CNPJ = "11222333000181"


def cli(*args):
    r = subprocess.run([CLI, *args], capture_output=True, text=True, timeout=180, cwd=pasta)
    return r.returncode, r.stdout, r.stderr


def confere(nome, condicao, detalhe=""):
    print(("ok    " if condicao else "FALHA ") + nome)
    if not condicao:
        falhas.append(nome)
        if detalhe:
            print("      " + str(detalhe)[:2000])


def escreve(caminho, conteudo):
    os.makedirs(os.path.dirname(caminho), exist_ok=True)
    with open(caminho, "w", encoding="utf-8") as f:
        f.write(conteudo)


def chave(n):
    return "3525031122233300018155001%019d" % n


banco = os.path.join(pasta, "notivo.db")
rc, out, err = cli("db", "criar", "--tipo", "sqlite", "--banco", banco)
confere("db criar", rc == 0, err)
docs = os.path.join(pasta, "docs")
with open(os.path.join(pasta, "String_Conexao.ini"), "a", encoding="utf-8") as f:
    f.write("\n[PARAMETROS]\nPASTA_DOCUMENTOS=%s\n" % docs)

con = sqlite3.connect(banco)
con.execute("INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, CRT, UF, STATUS, SERIE, SERIE_INICIAL, "
            "NUMERO_NOTA, WS_TIPO_AMBIENTE, EMISSOR_PADRAO, EMAIL, EMAIL_CONTADOR, SMTP_SERVIDOR, SMTP_PORTA, "
            "SMTP_USUARIO, SMTP_TLS, SMTP_SSL) VALUES (1, 'LOJA DO BAIRRO', ?, 1, 'SP', 'ATIVO', 1, 1, 0, 'P', 1, "
            "'loja@bairro.com.br', 'contador@escritorio.com.br', '127.0.0.1', 25, '', 'F', 'F')", (CNPJ,))
con.execute("INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME) VALUES (7, 1, 'MARIA DA SILVA')")
# Nature 1, VENDA DE MERCADORIA, comes with the database.
for numero, recebido, valor in ((1, "2025-03-04T10:00:00.000", 150.25), (2, "2025-02-27T10:00:00.000", 9.0)):
    con.execute("INSERT INTO TB_NFE (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, SITUACAO, ID_PESSOA, ID_NATOPERACAO, "
                "DHRECBTO, VL_TOTAL_NF, CHAVE_ACESSO) VALUES (1, 1, ?, 'P', 'E', 7, 1, ?, ?, ?)",
                (numero, recebido, valor, chave(numero)))
con.commit()
con.close()

mes = os.path.join(docs, "ARQUIVOS", CNPJ, "NFe", "202503")
escreve(os.path.join(mes, "NFe", chave(1) + "-nfe.xml"), "<nfeProc>1</nfeProc>")
escreve(os.path.join(mes, "Evento", "CCe", "110110" + chave(1) + "01-procEventoNFe.xml"), "<procEventoNFe/>")
escreve(os.path.join(docs, "ARQUIVOS", CNPJ, "NFe", "202502", "NFe", chave(2) + "-nfe.xml"), "<nfeProc>2</nfeProc>")

saida = os.path.join(pasta, "saida")
rc, out, err = cli("contador", "pacote", "--mes", "3", "--ano", "2025", "--saida", saida)
confere("pacote de março", rc == 0, err)
nomes = [os.path.basename(l) for l in out.splitlines()]
confere("arquivos do pacote", nomes == ["Nfe_03_2025.zip", "AutorizadasDoPeriodo_032025.pdf",
                                        "NfeCartaCorrecao_03_2025.zip"], out)
if rc == 0:
    confere("zip das NF-e", zipfile.ZipFile(os.path.join(saida, "Nfe_03_2025.zip")).namelist() == [chave(1) + "-nfe.xml"])
    confere("zip das cartas", zipfile.ZipFile(os.path.join(saida, "NfeCartaCorrecao_03_2025.zip")).namelist()
            == ["110110" + chave(1) + "01-procEventoNFe.xml"])
    confere("zip também na pasta do mês", os.path.isfile(os.path.join(mes, "NFe", "Nfe_03_2025.zip")))
    texto = subprocess.run(["pdftotext", os.path.join(saida, "AutorizadasDoPeriodo_032025.pdf"), "-"],
                           capture_output=True, text=True).stdout
    confere("relatório com a NF-e do mês", chave(1) in texto and chave(2) not in texto
            and "Total Geral: R$ 150,25" in texto, texto)

rc, out, err = cli("contador", "pacote", "--mes", "4", "--ano", "2025", "--saida", saida)
confere("mês sem NF-e", rc == 1 and "Não existem dados para o período !" in err, (rc, err))
rc, out, err = cli("contador", "pacote", "--mes", "13", "--ano", "2025", "--saida", saida)
confere("mês inválido", rc == 2 and "Mês inválido" in err, (rc, err))
rc, out, err = cli("contador", "pacote", "--ano", "2025", "--saida", saida)
confere("sem --mes", rc == 2 and "uso:" in err, (rc, err))

# --enviar: a plain server without login (the settings come from the emitter row)
certs = os.path.join(pasta, "certs")
os.makedirs(certs)
subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-days", "1",
                "-keyout", os.path.join(certs, "k.pem"), "-out", os.path.join(certs, "c.pem")],
               check=True, capture_output=True)
recebidos = os.path.join(pasta, "recebidos")
os.makedirs(recebidos)
servidor = subprocess.Popen([PYTHON, SMTP, recebidos, "--modo", "plano", "--cert", os.path.join(certs, "c.pem"),
                             "--chave", os.path.join(certs, "k.pem")], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
try:
    porta = int(servidor.stdout.readline().strip())
    con = sqlite3.connect(banco)
    con.execute("UPDATE TB_EMPRESA SET SMTP_PORTA = ?", (porta,))
    con.commit()
    con.close()
    rc, out, err = cli("contador", "pacote", "--mes", "3", "--ano", "2025", "--saida", saida, "--enviar",
                       "--copia", "Socio@Bairro.com.br")
    confere("enviar", rc == 0 and "E-mail enviado com sucesso" in out, (rc, out, err))
    confere("progresso do envio", "Enviando documentos fiscais ..." in err, err)
    envelope = os.path.join(recebidos, "1.json")
    if os.path.exists(envelope):
        with open(envelope, encoding="utf-8") as f:
            confere("destinatários", json.load(f)["para"] == ["contador@escritorio.com.br", "socio@bairro.com.br"])
        with open(os.path.join(recebidos, "1.eml"), "rb") as f:
            import email
            import email.policy
            m = email.message_from_bytes(f.read(), policy=email.policy.default)
        anexos = [p.get_filename() for p in m.walk() if p.get_filename()]
        confere("anexos recebidos", anexos == ["Nfe_03_2025.zip", "AutorizadasDoPeriodo_032025.pdf",
                                               "NfeCartaCorrecao_03_2025.zip"], anexos)
    else:
        confere("mensagem recebida", False)
finally:
    servidor.stdin.close()
    servidor.wait(timeout=10)

if not falhas:
    shutil.rmtree(pasta, ignore_errors=True)
sys.exit(1 if falhas else 0)
