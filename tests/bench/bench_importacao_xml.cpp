// Products from the items of 1 000 NF-e XML files on one database kind: a first run where 4 of the 5 items
// of each file are new products (the fifth repeats a code of the same file), then the same files again (every
// item a duplicate).
//   bench_importacao_xml [--sqlite | --postgresql] [--arquivos N]
// (embedded Firebird by default; PostgreSQL from NOTIVO_TEST_PG_SERVIDOR/PORTA/USUARIO/SENHA)
#include "BancoBench.h"
#include "core/EErro.h"
#include "registries/TServiceProdutoImportacao.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

namespace {

// The real 5-item sample with the codes and descriptions of file aNumero's own products.
QByteArray Variante(const QByteArray& aModelo, int aNumero)
{
    QString xml = QString::fromUtf8(aModelo);
    xml.replace(QRegularExpression(QStringLiteral("<cProd>([^<]*)</cProd>")),
        QStringLiteral("<cProd>\\1-%1</cProd>").arg(aNumero));
    xml.replace(QRegularExpression(QStringLiteral("<xProd>([^<]*)</xProd>")),
        QStringLiteral("<xProd>\\1 LOTE %1</xProd>").arg(aNumero));
    return xml.toUtf8();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    const int nArquivos = TBancoBench::Numero(args, QStringLiteral("--arquivos"), 1000);
    try {
        TBancoBench banco(args, QStringLiteral("notivo_bench_importacao"));
        QDir::setCurrent(banco.Pasta());
        banco.Sql(QStringLiteral("INSERT INTO TB_EMPRESA (ID_EMPRESA, RAZAO_SOCIAL, CNPJ, UF, CRT, STATUS) VALUES (1, "
                                 "'EMPRESA', '12345678000195', 'SP', 3, 'ATIVO')"));
        banco.Dm().fIdEmpresaEmissora = 1;

        QFile modelo(QStringLiteral(NOTIVO_REFERENCE_DIR "/samples/real_signature_broken/sped-da_mod55-nfe.xml"));
        if (!modelo.open(QIODevice::ReadOnly))
            throw EErro(QStringLiteral("amostra não encontrada: ") + modelo.fileName());
        const QByteArray xml = modelo.readAll();
        QDir pasta(banco.Pasta());
        pasta.mkdir(QStringLiteral("xml"));
        QStringList arquivos;
        for (int i = 0; i < nArquivos; ++i) {
            QFile f(pasta.filePath(QStringLiteral("xml/nfe-%1.xml").arg(i, 4, 10, QLatin1Char('0'))));
            if (!f.open(QIODevice::WriteOnly) || f.write(Variante(xml, i)) < 0)
                throw EErro(QStringLiteral("não foi possível gravar ") + f.fileName());
            arquivos << f.fileName();
        }
        for (const char* rodada : { "primeira importação", "mesmos arquivos de novo" }) {
            QElapsedTimer t;
            t.start();
            const auto r = TServiceProdutoImportacao::doImportarProdutosXML(arquivos, 1);
            const double s = t.nsecsElapsed() / 1e9;
            out << banco.Nome() << ", " << rodada << ": " << r.Lidos << " arquivos, " << r.Inseridos
                << " produtos inseridos, " << r.Duplicados << " duplicados, " << r.Erros.size() << " erros em "
                << QString::number(s, 'f', 2) << " s (" << QString::number(s * 1000 / std::max(1, r.Lidos), 'f', 1)
                << " ms por arquivo)" << Qt::endl;
            if (!r.Erros.isEmpty())
                out << r.Erros.first() << Qt::endl;
        }
    } catch (const std::exception& e) {
        out << "ERRO: " << MensagemDe(e) << Qt::endl;
        return 1;
    }
    return 0;
}
