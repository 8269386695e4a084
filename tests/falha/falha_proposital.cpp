// Crashes on purpose after installing the crash report: "sinal" dereferences a null pointer, "excecao"
// lets an exception escape, "abortar" calls abort. The log folder is the first argument.
#include "core/TRelatorioFalha.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// The undefined-behaviour sanitizer would stop the store itself; the real fault is what is wanted here.
[[gnu::noinline]] __attribute__((no_sanitize("undefined"))) void funcaoQueFalhaDePropositoSinal()
{
    volatile int* volatile p = nullptr; // read at run time, written for real
    *p = 42;
}

[[gnu::noinline]] void funcaoQueFalhaDePropositoExcecao()
{
    throw std::runtime_error("falha de propósito; senha=segredo-da-excecao");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString pasta = QString::fromLocal8Bit(argv[1]);
    TRelatorioFalha::Instalar(pasta);
    TRelatorioFalha::DefinirEmissor(QStringLiteral("EMPRESA DE TESTE LTDA"));
    TRelatorioFalha::DefinirJanela(QStringLiteral("TfrmNfeCadastro"));
    QDir().mkpath(pasta + QStringLiteral("/SQL"));
    QFile log(pasta + QStringLiteral("/SQL/LogSQL_0101202610.txt"));
    if (!log.open(QIODevice::WriteOnly))
        return 2;
    log.write("SELECT * FROM TB_EMPRESA WHERE ID_EMPRESA = :ID\n"
              "PARAM [ID] -> 1\n"
              "PARAM [SMTP_SENHA] -> segredo-do-smtp\n"
              "CAMPO [CERTIFICADO_SENHA] -> segredo-do-certificado\n"
              "-----BEGIN PRIVATE KEY-----\n"
              "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7\n"
              "-----END PRIVATE KEY-----\n"
              "ultima linha do log antes da falha\n");
    log.close();
    if (std::strcmp(argv[2], "sinal") == 0)
        funcaoQueFalhaDePropositoSinal();
    else if (std::strcmp(argv[2], "excecao") == 0)
        funcaoQueFalhaDePropositoExcecao();
    else if (std::strcmp(argv[2], "abortar") == 0)
        std::abort();
    return 0;
}
