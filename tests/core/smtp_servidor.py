#!/usr/bin/env python3
"""Real SMTP server for the mail tests (aiosmtpd), on 127.0.0.1.

smtp_servidor.py PASTA --modo starttls|ssl|plano --cert PEM --chave PEM [--usuario U --senha S]
                 [--limite BYTES]

Prints the port on the first line of standard output once it listens, then serves until standard input
closes. Every accepted message is written to PASTA as N.eml (the bytes received, as the client sent
them) and N.json (envelope: sender, recipients, login). Recipients whose address starts with
"recusado" are refused with 550. In mode "plano" the server offers no STARTTLS.
"""
import argparse
import asyncio
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Gravador:
    def __init__(self, pasta):
        self.pasta = pasta
        self.n = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith("recusado"):
            return "550 5.1.1 Destinatario desconhecido"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.n += 1
        base = os.path.join(self.pasta, str(self.n))
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".json", "w", encoding="utf-8") as f:
            json.dump({"de": envelope.mail_from, "para": envelope.rcpt_tos,
                       "login": (session.auth_data or b"").decode("utf-8", "replace"),
                       "tls": session.ssl is not None}, f)
        return "250 Mensagem recebida"


def autenticador(usuario, senha):
    def verificar(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == usuario
              and auth_data.password.decode() == senha)
        return AuthResult(success=ok, handled=False, auth_data=auth_data.login if ok else None)
    return verificar


async def principal(args):
    contexto = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    contexto.load_cert_chain(args.cert, args.chave)
    gravador = Gravador(args.pasta)
    opcoes = dict(hostname="localhost", data_size_limit=args.limite, auth_require_tls=True,
                  authenticator=autenticador(args.usuario, args.senha) if args.usuario else None,
                  auth_exclude_mechanism=["CRAM-MD5"])

    def fabrica():
        if args.modo == "starttls":
            return SMTP(gravador, tls_context=contexto, require_starttls=True, **opcoes)
        return SMTP(gravador, **opcoes)

    loop = asyncio.get_running_loop()
    servidor = await loop.create_server(fabrica, "127.0.0.1", 0,
                                        ssl=contexto if args.modo == "ssl" else None)
    print(servidor.sockets[0].getsockname()[1], flush=True)
    fim = loop.create_future()
    loop.add_reader(sys.stdin.fileno(), lambda: fim.done() or (sys.stdin.buffer.read1(4096) or fim.set_result(0)))
    await fim
    servidor.close()


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("pasta")
    p.add_argument("--modo", default="starttls", choices=["starttls", "ssl", "plano"])
    p.add_argument("--cert", required=True)
    p.add_argument("--chave", required=True)
    p.add_argument("--usuario")
    p.add_argument("--senha")
    p.add_argument("--limite", type=int, default=33554432)
    asyncio.run(principal(p.parse_args()))
