// Item tax commands: "imposto calcular" runs the item tax calculation of the NF-e entry over a JSON file.

#ifdef NOTIVO_COM_NFE

#include "TComandoCli.h"
#include "core/EErro.h"
#include "nfe/TCalculoImpostoJson.h"

#include <QFile>
#include <QTextStream>
#include <cstdio>

// Named after the file, so that the command files can share a translation unit (unity build).
namespace ComandosImposto {

// Returns 0 when all items were calculated, 1 when at least one calculation failed but the answers
// were printed, and 2 for bad usage, an unreadable file or a refused request.
int Calcular(const QStringList& aArgs)
{
    QTextStream err(stderr);
    const QString uso = QStringLiteral("uso: notivo-cli imposto calcular ARQUIVO.json [--operacao "
                                       "valor-produto|difal-simples|difal-dupla|recalcular-ibscbs] [--memoria]");
    // A lone "-" passes this check, as it names standard input.
    for (const QString& a : aArgs)
        if (a.startsWith(QLatin1String("--")) && a != QLatin1String("--operacao") && a != QLatin1String("--memoria")) {
            err << "Opção desconhecida: " << a << "\n" << uso << Qt::endl;
            return 2;
        }
    // Naming --operacao as an option with a value keeps that value out of the file list:
    // "item.json --operacao difal-simples" leaves one file.
    const QStringList arquivos = TComandoCli::Posicionais(aArgs, { QStringLiteral("--operacao") });
    const QString nomeOperacao
        = TComandoCli::Opcao(aArgs, QStringLiteral("--operacao"), QStringLiteral("valor-produto"));
    TCalculoImpostoJson::TOperacao operacao;
    if (arquivos.size() != 1 || !TCalculoImpostoJson::doOperacao(nomeOperacao, operacao)) {
        err << uso << Qt::endl;
        return 2;
    }
    const bool memoria = TComandoCli::TemOpcao(aArgs, QStringLiteral("--memoria"));

    QFile arquivo;
    const bool entradaPadrao = arquivos.first() == QLatin1String("-");
    // The comma expression sets the file name first and yields the result of open, so both
    // branches give a bool.
    const bool aberto = entradaPadrao ? arquivo.open(stdin, QIODevice::ReadOnly)
                                      : (arquivo.setFileName(arquivos.first()), arquivo.open(QIODevice::ReadOnly));
    if (!aberto) {
        err << "Arquivo: " << arquivos.first() << " não pode ser lido (" << arquivo.errorString() << ")" << Qt::endl;
        return 2;
    }
    // Each request is read and answered in turn; a refused one discards every answer, so a bad file
    // prints nothing but the reason.
    bool lista = false;
    QByteArray saida;
    bool falhou = false;
    QStringList errosCalculo;
    try {
        const QJsonArray objetos = TCalculoImpostoJson::doLerDocumento(arquivo.readAll(), lista);
        // An estimate of 2600 bytes per answer, capped at 64 MiB: 10 objects reserve 26004 bytes,
        // and the cap applies from 25812 objects. It saves reallocations and does not limit the
        // output.
        if (!memoria)
            saida.reserve(std::min<qsizetype>(qsizetype(objetos.size()) * 2600 + 4, 64 << 20));
        // An empty list gets no line break here, so with the closing bracket it prints as "[]".
        if (lista)
            saida += objetos.isEmpty() ? "[" : "[\n";
        for (int n = 0; n < objetos.size(); ++n) {
            // Outside the inner try on purpose: an EErro from reading an object reaches the outer
            // catch and ends the command, while a calculation error becomes that item's answer.
            TEntradaCalculo entrada
                = TCalculoImpostoJson::doLerObjeto(objetos.at(n), TCalculoImpostoJson::doCaminho(lista, n));
            TMemoriaCalculo memoriaCalculo;
            try {
                TCalculoImpostoJson::doExecutar(entrada, operacao, memoria ? &memoriaCalculo : nullptr);
                saida += TCalculoImpostoJson::doResposta(entrada.Item, memoria ? &memoriaCalculo : nullptr);
            } catch (const std::exception& e) {
                falhou = true;
                saida += TCalculoImpostoJson::doRespostaErro(MensagemDe(e));
                // The index counts from zero, as in the input array: the third item of a list
                // reports "[2]: ERRO: ...".
                errosCalculo << (lista ? QStringLiteral("[%1]: ").arg(n) : QString()) + QStringLiteral("ERRO: ")
                        + MensagemDe(e);
            }
            // Separators go between answers only, so two items give "[", "A,", "B", "]" on
            // separate lines.
            if (lista && n + 1 < objetos.size())
                saida += ',';
            saida += '\n';
        }
    } catch (const EErro& e) {
        err << e.Mensagem() << Qt::endl;
        return 2;
    }
    // Held back until the loop has ended, so that a request refused later prints its own reason
    // alone.
    for (const QString& erro : errosCalculo)
        err << erro << Qt::endl;
    if (lista)
        saida += "]\n";
    // The bytes are written as they are, without passing through a text stream's encoding.
    std::fwrite(saida.constData(), 1, size_t(saida.size()), stdout);
    std::fflush(stdout);
    return falhou ? 1 : 0;
}

const TRegistroComando regCalcular(QStringLiteral("imposto calcular"),
    QStringLiteral("calcula os impostos de itens de NF-e (JSON) [--operacao OP] [--memoria]"),
    Calcular);

} // namespace ComandosImposto

#endif
