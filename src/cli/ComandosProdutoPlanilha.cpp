// Products in bulk from the command line: items of NF-e files as new products, the product list to a
// spreadsheet and the reform columns back from one — the same services as the product list window.
#ifdef NOTIVO_COM_FISCAL
#include "TComandoCli.h"
#include "core/EErro.h"
#include "data/TdmDados.h"
#include "registries/TServicePlanilhaProduto.h"
#include "registries/TServiceProduto.h"
#include "registries/TServiceProdutoImportacao.h"

#include <QTextStream>

// Named after the file, so that the command files can share a translation unit (unity build).
namespace ComandosProdutoPlanilha {

// Setup shared by importarXml and exportar. The order matters: alerts are redirected first, then
// the emitters are loaded, and only then is one picked, because Emissor works on the loaded data
// module.
struct TSessaoProduto
{
    explicit TSessaoProduto(const QStringList& aArgs)
    {
        TComandoCli::AlertasNoConsole();
        dm.doCarregaEmissores();
        dm.fIdEmpresaEmissora = TComandoCli::Emissor(aArgs, dm);
    }
    TdmDados dm;
};

// Takes one or more files and hands them to the service in a single call. Files that failed do not
// hide the rest: the counts are printed first, then each error on stderr, and any error makes the
// exit code 1.
int importarXml(const QStringList& aArgs)
{
    const QStringList arquivos = TComandoCli::Posicionais(aArgs, { QStringLiteral("--emitente") });
    if (arquivos.isEmpty())
        throw EErro(QStringLiteral("uso: notivo-cli produto importar-xml ARQUIVO.xml... [--emitente ID]"));
    TSessaoProduto s(aArgs);
    const auto r = TServiceProdutoImportacao::doImportarProdutosXML(arquivos, s.dm.fIdEmpresaEmissora);
    QTextStream out(stdout);
    out << QStringLiteral("XML(s) Lido(s): %1\nRegistro(s) inserido(s): %2\nRegistro(s) duplicado(s): %3")
               .arg(r.Lidos)
               .arg(r.Inseridos)
               .arg(r.Duplicados)
        << Qt::endl;
    for (const QString& e : r.Erros)
        QTextStream(stderr) << "ERRO: " << e << Qt::endl;
    return r.Erros.isEmpty() ? 0 : 1;
}

int exportar(const QStringList& aArgs)
{
    // Both options are named with their values in mind: without --termo here, the search text
    // would count as a second file and fail the check below.
    const QStringList arquivos
        = TComandoCli::Posicionais(aArgs, { QStringLiteral("--emitente"), QStringLiteral("--termo") });
    if (arquivos.size() != 1)
        throw EErro(QStringLiteral("uso: notivo-cli produto exportar ARQUIVO.xlsx [--termo TEXTO] [--emitente ID]"));
    TSessaoProduto s(aArgs);
    TClientDataSet cds;
    // The search term is upper-cased before the query. The rows it leaves in cds are exactly what
    // doExportar then writes, so the term also limits the spreadsheet.
    TServiceProduto::doConsultar(TComandoCli::Opcao(aArgs, QStringLiteral("--termo")).toUpper(), cds);
    TServicePlanilhaProduto::doExportar(cds, arquivos.first());
    QTextStream(stdout) << "Exportado com sucesso !\r\nCaminho: " << arquivos.first() << Qt::endl;
    return 0;
}

int atualizarPlanilha(const QStringList& aArgs)
{
    // The empty set means that no option of this command takes a value, so whatever is not an
    // option counts as the file.
    const QStringList arquivos = TComandoCli::Posicionais(aArgs, {});
    if (arquivos.size() != 1)
        throw EErro(QStringLiteral("uso: notivo-cli produto atualizar-planilha ARQUIVO.xlsx"));
    TComandoCli::AlertasNoConsole();
    TdmDados dm;
    // An EErro from the update is reported here and becomes exit 1, whereas in exportar it leaves
    // the function. The usage error above is thrown outside this block and so is not turned into
    // 1.
    try {
        const int n = TServicePlanilhaProduto::doAtualizarPlanilha(arquivos.first());
        QTextStream(stdout) << "Foram atualizados " << n << " registros." << Qt::endl;
        return 0;
    } catch (const EErro& e) {
        QTextStream(stderr) << e.Mensagem() << Qt::endl;
        return 1;
    }
}

// These registrations are the only link between the command words and the functions above, which
// are never called directly.
const TRegistroComando regImportar(QStringLiteral("produto importar-xml"),
    QStringLiteral("ARQUIVO.xml... [--emitente ID]  itens de NF-e como produtos novos"),
    importarXml);
const TRegistroComando regExportar(QStringLiteral("produto exportar"),
    QStringLiteral("ARQUIVO.xlsx [--termo TEXTO] [--emitente ID]  a lista de produtos em planilha"),
    exportar);
const TRegistroComando regAtualizar(QStringLiteral("produto atualizar-planilha"),
    QStringLiteral("ARQUIVO.xlsx|.xls  atualiza as colunas da reforma tributária pela planilha"),
    atualizarPlanilha);

} // namespace ComandosProdutoPlanilha
#endif
