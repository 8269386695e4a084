#include "TDocumentosTeste.h"
#include "TGeradorCertificadosTeste.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

// gerar-certificados-teste PASTA [SENHA]: the test CA, the standard set of test certificates and unsigned
// sample documents (an NF-e of 50 items, a cancellation event batch, a voiding request).
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.isEmpty()) {
        err << "uso: gerar-certificados-teste PASTA [SENHA]\n";
        return 2;
    }
    try {
        const QString senha = args.size() > 1 ? args.at(1) : QStringLiteral("1234");
        for (const QString& nome : TGeradorCertificadosTeste::Padrao().GravarPasta(args.at(0), senha))
            out << nome << "\n";
        const QList<QPair<QString, QByteArray>> documentos = {
            { QStringLiteral("nfe-50-itens.xml"), TDocumentosTeste::NFe(50) },
            { QStringLiteral("envEvento-cancelamento.xml"), TDocumentosTeste::EnvEventoCancelamento() },
            { QStringLiteral("inutNFe.xml"), TDocumentosTeste::InutNFe() },
        };
        for (const auto& [nome, dados] : documentos) {
            QFile f(QDir(args.at(0)).filePath(nome));
            if (!f.open(QIODevice::WriteOnly) || f.write(dados) != dados.size())
                throw std::runtime_error(("não foi possível gravar " + f.fileName()).toStdString());
            out << nome << "\n";
        }
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
    return 0;
}
