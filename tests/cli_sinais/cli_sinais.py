#!/usr/bin/env python3
"""notivo-cli stopped by a signal and crashing on purpose.

1. `atualizar verificar` against an update server that trickles 16 bytes now and then: SIGTERM (and Ctrl+C's
   SIGINT) end it at once with the documented exit code (143, 130) and its line on stderr, and no downloaded
   file is left, whole or partial; the same with the embedded Firebird database open, whose engine installs
   its own signal handlers.
2. A command that dies of SIGSEGV leaves the crash report in Log/ beside the program and says on stderr where.

3. The desktop program, with the embedded Firebird database open and a dialog waiting for the user, ends on
   SIGTERM too (the engine's own handlers would otherwise swallow it), with 143 and its line on stderr.

uso: cli_sinais.py NOTIVO_CLI [NOTIVO]
"""
import http.server
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

CLI = sys.argv[1]
DESKTOP = sys.argv[2] if len(sys.argv) > 2 else None
falhas = []
passou = 0


def confere(nome, condicao, detalhe=""):
    global passou
    print(("ok    " if condicao else "FALHA ") + nome)
    if condicao:
        passou += 1
    else:
        falhas.append(nome)
        if detalhe:
            print("      " + str(detalhe)[:3000])


# --- an update server that trickles --------------------------------------------------------------------------
pedidos = threading.Event()


class Gotejando(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", "100000")
        self.end_headers()
        pedidos.set()
        try:
            while True:
                self.wfile.write(b"[PRODUTO]\nVERSAO")
                self.wfile.flush()
                time.sleep(1)
        except OSError:
            pass

    def log_message(self, *args):
        pass


servidor = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Gotejando)
servidor.daemon_threads = True
threading.Thread(target=servidor.serve_forever, daemon=True).start()
endereco = "http://127.0.0.1:%d/" % servidor.server_address[1]


pastas = []


def pasta_do_programa(com_banco):
    pasta = tempfile.mkdtemp(prefix="cli-sinais-")
    pastas.append(pasta)
    if com_banco:
        r = subprocess.run([CLI, "db", "criar"], cwd=pasta, capture_output=True, text=True, timeout=300)
        if r.returncode != 0:
            confere("db criar para o teste com o Firebird embutido", False, r.stderr)
    with open(os.path.join(pasta, "String_Conexao.ini"), "a", encoding="utf-8") as f:
        f.write("\n[PARAMETROS]\nSERVIDOR_ATUALIZACAO=%s\nENDERECO_TESTE_INTERNET=\n" % endereco)
    return pasta


casos = [("SIGTERM", signal.SIGTERM, 143, False), ("SIGINT", signal.SIGINT, 130, False),
         ("SIGTERM com o Firebird embutido aberto", signal.SIGTERM, 143, True)]
for nome, sinal, codigo, com_banco in casos:
    pasta = pasta_do_programa(com_banco)
    pedidos.clear()
    p = subprocess.Popen([CLI, "atualizar", "verificar"], cwd=pasta, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True)
    chegou = pedidos.wait(60)
    time.sleep(1.5)  # a few trickles in, the download waiting for more
    p.send_signal(sinal)
    try:
        saida, erro = p.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        saida, erro = p.communicate()
        erro += "\n(não terminou em 10 s)"
    confere("%s: o download começou" % nome, chegou)
    confere("%s: termina com o código %d" % (nome, codigo), p.returncode == codigo, (p.returncode, erro))
    confere("%s: diz por que parou" % nome,
            ("interrompido pelo sinal " + nome.split()[0]) in erro and "nada ficou gravado pela metade" in erro, erro)
    restos = [a for a in os.listdir(pasta) if a.startswith("VersaoServidor")]
    confere("%s: nenhum arquivo baixado pela metade" % nome, not restos, restos)

# --- a crash leaves its report ------------------------------------------------------------------------------
pasta = pasta_do_programa(False)
log = os.path.join(os.path.dirname(os.path.abspath(CLI)), "Log")
ambiente = dict(os.environ, NOTIVO_TESTE_FALHA="sinal")
# Under AddressSanitizer the sanitizer would take SIGSEGV for itself; the crash report is what is tested.
ambiente["ASAN_OPTIONS"] = ambiente.get("ASAN_OPTIONS", "") + ":handle_segv=0:allow_user_segv_handler=1"
r = subprocess.run([CLI, "atualizar", "verificar"], cwd=pasta, capture_output=True, text=True, timeout=120,
                   env=ambiente)
confere("falha: o processo morre de SIGSEGV, como sem o relatório", r.returncode == -signal.SIGSEGV,
        (r.returncode, r.stderr))
m = re.search(r"Relatório de falha gravado em (\S+RelatorioFalha_\d+_\d+\.txt)", r.stderr)
confere("falha: diz no stderr onde está o relatório", m is not None, r.stderr)
if m:
    relatorio = m.group(1)
    confere("falha: o relatório fica na pasta Log ao lado do programa",
            os.path.dirname(relatorio).rstrip("/") == log and os.path.isfile(relatorio), relatorio)
    texto = open(relatorio, encoding="utf-8", errors="replace").read() if os.path.isfile(relatorio) else ""
    for esperado in ("RELATÓRIO DE FALHA", "Programa: Notivo ", "Comando: notivo-cli atualizar verificar",
                     "Motivo: SIGSEGV", "--- Pilha de chamadas ---"):
        confere("falha: o relatório tem " + esperado, esperado in texto, texto[:2000])
    if os.path.isfile(relatorio):
        os.remove(relatorio)

# --- the desktop program ends on SIGTERM -------------------------------------------------------------------------
# (The sanitizer tree builds no desktop program: the case runs where it exists.)
if DESKTOP and os.path.exists(DESKTOP):
    pasta = pasta_do_programa(True)
    ambiente = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    # The database opens from the working folder's settings; the program's own folder has no settings file, so
    # start-up stops on its dialog and waits there for the user.
    p = subprocess.Popen([DESKTOP], cwd=pasta, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         env=ambiente)
    time.sleep(6)
    vivo = p.poll() is None
    p.send_signal(signal.SIGTERM)
    try:
        saida, erro = p.communicate(timeout=15)
    except subprocess.TimeoutExpired:
        p.kill()
        saida, erro = p.communicate()
        erro += "\n(não terminou em 15 s)"
    confere("notivo: esperava o usuário quando o sinal chegou", vivo, erro)
    confere("notivo: SIGTERM com o Firebird embutido aberto termina com 143", p.returncode == 143, (p.returncode, erro))
    confere("notivo: diz por que terminou", "notivo encerrado pelo sinal SIGTERM" in erro, erro)

servidor.shutdown()
for pasta in pastas:
    shutil.rmtree(pasta, ignore_errors=True)
print("%d verificações, %d falhas" % (passou + len(falhas), len(falhas)))
sys.exit(1 if falhas else 0)
