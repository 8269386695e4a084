#include "TServiceIbpt.h"

#include "TServiceCadastro.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/TLeitorNumero.h"
#include "data/TConexaoBase.h"
#include "data/TFactoryConexao.h"
#include "data/TFactoryDataset.h"
#include "data/THelperPesquisa.h"
#include "data/TTransacao.h"
#include "data/TdmDados.h"

#include <QFile>
#include <QStringDecoder>

namespace {
constexpr int CAMPOS = 13;

// Splits one line at ";" outside double quotes; a field enclosed in quotes loses them ("" stands for one).
QStringList separar(const QString& aLinha)
{
    QStringList campos;
    QString atual;
    bool aspas = false;
    for (const QChar c : aLinha) {
        if (c == QLatin1Char('"'))
            aspas = !aspas;
        else if (c == QLatin1Char(';') && !aspas) {
            campos << atual;
            atual.clear();
            continue;
        }
        atual += c;
    }
    campos << atual;
    for (QString& campo : campos) {
        campo = campo.trimmed();
        if (campo.size() >= 2 && campo.startsWith(QLatin1Char('"')) && campo.endsWith(QLatin1Char('"')))
            campo = campo.mid(1, campo.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    }
    return campos;
}

// A line of the table is its 13 short fields and a description of a few hundred characters; the published
// tables are a few MB.
constexpr qsizetype MAXIMO_LINHA = 4096;
constexpr qsizetype MAXIMO_ARQUIVO = qsizetype(64) << 20;

[[noreturn]] void recusar(int aLinha, const QString& aMotivo)
{
    throw EErro(QStringLiteral("Arquivo de tabela IBPT inválido (linha %1): %2").arg(aLinha).arg(aMotivo));
}

double numero(const QString& aTexto, int aLinha, const char* aCampo)
{
    // the file's rates carry a decimal point ("4.20"); a comma is read as the decimal separator too
    const auto v = TLeitorNumero::Numero(QString(aTexto).replace(QLatin1Char(','), QLatin1Char('.')));
    if (!v || TLeitorNumero::Problema(*v, TFaixas::Percentual))
        recusar(aLinha,
            QStringLiteral("percentual %1 \"%2\" não é um número de 0 a 100.")
                .arg(QLatin1String(aCampo), aTexto.left(40)));
    return *v;
}

// UTF-8 when the bytes are UTF-8; Latin-1 (as IBPT publishes its files) when no byte sequence is UTF-8;
// refused when both occur (a file re-encoded in part) or when the text is UTF-16/32 or binary.
QStringList linhasDecodificadas(const QByteArray& aConteudo)
{
    if (aConteudo.startsWith("\xFF\xFE") || aConteudo.startsWith("\xFE\xFF"))
        recusar(1, QStringLiteral("codificação UTF-16/UTF-32 não suportada; salve o arquivo em UTF-8 ou ISO-8859-1."));
    QByteArray bytes = aConteudo;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QList<QByteArray> brutas = bytes.split('\n');
    bool temUtf8 = false;
    int primeiraInvalida = 0;
    for (qsizetype i = 0; i < brutas.size(); ++i) {
        const QByteArray& l = brutas.at(i);
        if (l.contains('\0'))
            recusar(static_cast<int>(i + 1),
                QStringLiteral("caracteres nulos: o arquivo não é texto UTF-8 ou ISO-8859-1 (UTF-16?)."));
        bool ascii = true;
        for (const char c : l)
            if (static_cast<unsigned char>(c) >= 0x80) {
                ascii = false;
                break;
            }
        if (ascii)
            continue;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        (void)QString(utf8.decode(l));
        if (utf8.hasError()) {
            if (!primeiraInvalida)
                primeiraInvalida = static_cast<int>(i + 1);
        } else {
            temUtf8 = true;
        }
        if (temUtf8 && primeiraInvalida)
            recusar(
                primeiraInvalida, QStringLiteral("codificação misturada (parte UTF-8, parte de outra codificação)."));
    }
    QStringList linhas;
    linhas.reserve(brutas.size());
    for (const QByteArray& l : brutas) {
        QString t = primeiraInvalida ? QString::fromLatin1(l) : QString::fromUtf8(l);
        if (t.endsWith(QLatin1Char('\r')))
            t.chop(1);
        linhas << t;
    }
    return linhas;
}
} // namespace

void TServiceIbpt::doConsultar(const QString& aTermo, TClientDataSet& aCDS, int aLimite)
{
    auto d = TFactoryDataset::New();
    d->Connection(TdmDados::Conexao()).Select(QStringLiteral("*")).From(QStringLiteral("TB_IBPT"));
    if (!aTermo.isEmpty())
        d->Where(QStringLiteral("(%1 OR CAST(ID_CODIGO AS VARCHAR(100)) LIKE :CODIGO)")
                     .arg(THelperPesquisa::doCondicaoContem(QStringLiteral("DESCRICAO"), QStringLiteral("DESCRICAO"))))
            .ParamString(QStringLiteral("DESCRICAO"), THelperPesquisa::doContem(aTermo))
            .ParamString(QStringLiteral("CODIGO"), TServiceCadastro::doContem(aTermo));
    d->OrderAsc(QStringLiteral("DESCRICAO")).Limit(aLimite).OpenSQL(&aCDS);
    for (const char* chave : { "ID_CODIGO", "EXTIPI", "TIPO" })
        aCDS.FieldByName(QLatin1String(chave)).ProviderFlags = pfInKey;
}

void TServiceIbpt::doLimpaTabela()
{
    TFactoryDataset::New()->Connection(TdmDados::Conexao()).Sql(QStringLiteral("DELETE FROM TB_IBPT")).ExecSQL();
}

QString TServiceIbpt::NomeArquivo(const QString& aUF)
{
    const QString uf = aUF.trimmed().toUpper();
    if (uf.size() != 2 || !uf.at(0).isLetter() || !uf.at(1).isLetter())
        return QStringLiteral("TabelaIBPT.csv");
    return QStringLiteral("TabelaIBPTax") + uf + QStringLiteral(".csv");
}

QString TServiceIbpt::UFInstalacao()
{
    const QString uf = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("UF_IBPT")).trimmed();
    if (!uf.isEmpty())
        return uf.toUpper();
    TdmDados* dm = TdmDados::Instancia();
    if (dm && dm->fIdEmpresaEmissora > 0 && dm->cdsEmissores.Active()
        && dm->cdsEmissores.Locate(QStringLiteral("ID_EMPRESA"), dm->fIdEmpresaEmissora))
        if (const TField* f = dm->cdsEmissores.FindField(QStringLiteral("UF")))
            return f->AsString().trimmed().toUpper();
    return QString();
}

QString TServiceIbpt::UrlArquivo(const QString& aNomeArquivo)
{
    QString base
        = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("SERVIDOR_ATUALIZACAO")).trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        throw EErro(QStringLiteral("Servidor de atualização não configurado (PARAMETROS/SERVIDOR_ATUALIZACAO) !"));
    return base + QStringLiteral("/atualizacao/ibpt/") + aNomeArquivo;
}

TArquivoIbpt TServiceIbpt::doLerArquivo(const QString& aArquivo)
{
    QFile f(aArquivo);
    if (!f.exists())
        throw EErro(QStringLiteral("Arquivo não encontrado: ") + aArquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EErro(QStringLiteral("Arquivo de tabela IBPT não pode ser aberto!"));
    // Read line by line, each at most a little past the longest line the layout can have, so a file that is
    // not a table (one endless line, a huge file) is refused before it fills the memory.
    QByteArray conteudo;
    conteudo.reserve(static_cast<qsizetype>(std::min<qint64>(f.size(), MAXIMO_ARQUIVO)) + 1);
    for (int nLinha = 1; !f.atEnd(); ++nLinha) {
        const QByteArray linha = f.readLine(MAXIMO_LINHA + 2);
        if (linha.size() > MAXIMO_LINHA && !linha.endsWith('\n'))
            recusar(nLinha, QStringLiteral("a linha passa de %1 bytes (não é uma tabela IBPT).").arg(MAXIMO_LINHA));
        if (conteudo.size() + linha.size() > MAXIMO_ARQUIVO)
            recusar(
                nLinha, QStringLiteral("o arquivo passa de %1 MB (não é uma tabela IBPT).").arg(MAXIMO_ARQUIVO >> 20));
        conteudo += linha;
    }
    return doLerArquivo(conteudo);
}

TArquivoIbpt TServiceIbpt::doLerArquivo(const QByteArray& aConteudo)
{
    if (aConteudo.trimmed().isEmpty())
        throw EErro(QStringLiteral("Arquivo de tabela IBPT não pode ser aberto!"));
    if (aConteudo.size() > MAXIMO_ARQUIVO)
        recusar(1, QStringLiteral("o arquivo passa de %1 MB (não é uma tabela IBPT).").arg(MAXIMO_ARQUIVO >> 20));
    for (qsizetype inicio = 0, nLinha = 1; inicio < aConteudo.size(); ++nLinha) {
        qsizetype fim = aConteudo.indexOf('\n', inicio);
        if (fim < 0)
            fim = aConteudo.size();
        if (fim - inicio > MAXIMO_LINHA)
            recusar(static_cast<int>(nLinha),
                QStringLiteral("a linha passa de %1 bytes (não é uma tabela IBPT).").arg(MAXIMO_LINHA));
        inicio = fim + 1;
    }
    const QStringList linhas = linhasDecodificadas(aConteudo);
    const QStringList cabecalho = separar(linhas.first());
    static const QStringList esperado
        = { QStringLiteral("codigo"), QStringLiteral("ex"), QStringLiteral("tipo"), QStringLiteral("descricao") };
    if (cabecalho.size() != CAMPOS
        || !std::equal(esperado.begin(), esperado.end(), cabecalho.begin(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }))
        recusar(1,
            QStringLiteral(
                "o cabeçalho não é o do layout da tabela IBPT (codigo;ex;tipo;descricao;... com 13 campos)."));
    TArquivoIbpt tabela;
    tabela.Registros.reserve(linhas.size());
    for (qsizetype i = 1; i < linhas.size(); ++i) {
        const int nLinha = static_cast<int>(i + 1);
        const QString& linha = linhas.at(i);
        if (linha.trimmed().isEmpty())
            continue;
        QStringList campos = separar(linha);
        if (campos.size() != CAMPOS)
            campos = separar(QString(linha).replace(QStringLiteral("\"Ex\""), QStringLiteral("Ex")));
        if (campos.size() != CAMPOS)
            recusar(nLinha,
                QStringLiteral("esperados %1 campos separados por \";\", encontrados %2 (arquivo incompleto ou "
                               "danificado).")
                    .arg(CAMPOS)
                    .arg(campos.size()));
        if (campos.at(2).isEmpty())
            continue; // no kind: not a record of the table
        bool ok = false;
        TRegistroIbpt r;
        r.Tipo = campos.at(2).toInt(&ok);
        if (!ok || r.Tipo < 0 || r.Tipo > 2)
            recusar(nLinha, QStringLiteral("tipo \"%1\" inválido (0, 1 ou 2).").arg(campos.at(2)));
        r.Codigo = campos.at(0);
        if (r.Codigo.isEmpty())
            recusar(nLinha, QStringLiteral("código vazio."));
        r.Ex = campos.at(1);
        r.Descricao = campos.at(3);
        r.Nacional = numero(campos.at(4), nLinha, "nacional");
        r.Importado = numero(campos.at(5), nLinha, "importado");
        r.Estadual = numero(campos.at(6), nLinha, "estadual");
        r.Municipal = numero(campos.at(7), nLinha, "municipal");
        if (tabela.Registros.isEmpty()) {
            tabela.Inicio = QDate::fromString(campos.at(8), QStringLiteral("dd/MM/yyyy"));
            tabela.Fim = QDate::fromString(campos.at(9), QStringLiteral("dd/MM/yyyy"));
            tabela.Versao = campos.at(11);
            if (!tabela.Inicio.isValid() || !tabela.Fim.isValid())
                recusar(nLinha,
                    QStringLiteral("vigência \"%1\" a \"%2\" não está no formato dd/mm/aaaa.")
                        .arg(campos.at(8), campos.at(9)));
        }
        tabela.Registros << r;
    }
    if (tabela.Registros.size() < 1000)
        throw EErro(QStringLiteral("Não existem registros de baixados !"));
    return tabela;
}

void TServiceIbpt::doCarregar(
    const TArquivoIbpt& aTabela, const iConexaoPtr& aConexao, const std::function<bool(int aFeitas)>& aProgresso)
{
    if (aTabela.Registros.isEmpty())
        throw EErro(QStringLiteral("Não existem itens para inserção !"));
    QList<QVariantList> linhas;
    linhas.reserve(aTabela.Registros.size());
    const QVariant inicio(aTabela.Inicio), fim(aTabela.Fim), versao(aTabela.Versao);
    for (const TRegistroIbpt& r : aTabela.Registros)
        // An empty ex is '' (not null), so the unique key catches a repeated code.
        linhas << QVariantList { r.Codigo, r.Ex.isEmpty() ? QStringLiteral("") : r.Ex, r.Tipo, r.Nacional, r.Importado,
            r.Estadual, r.Municipal, inicio, fim, versao, r.Descricao };
    TTransacao::Executar(aConexao, [&] {
        TFactoryDataset::New()->Connection(aConexao).Sql(QStringLiteral("DELETE FROM TB_IBPT")).ExecSQL();
        TFactoryDataset::New()
            ->Connection(aConexao)
            .Sql(QStringLiteral("INSERT INTO TB_IBPT (ID_CODIGO, EXTIPI, TIPO, ALIQ_NACIONAL, ALIQ_IMPORTADO, "
                                "ALIQ_ESTADUAL, ALIQ_MUNICIPAL, DATA_INICIO, DATA_FIM, VERSAO, DESCRICAO) VALUES "
                                "(:ID_CODIGO, :EXTIPI, :TIPO, :ALIQ_NACIONAL, :ALIQ_IMPORTADO, :ALIQ_ESTADUAL, "
                                ":ALIQ_MUNICIPAL, :DATA_INICIO, :DATA_FIM, :VERSAO, :DESCRICAO)"))
            .ExecSQLLote(linhas, aProgresso);
    });
}

std::function<iConexaoPtr()> TServiceIbpt::doFabricaConexao(const iConexaoPtr& aConexao)
{
    auto* base = dynamic_cast<TConexaoBase*>(aConexao.get());
    if (!base)
        return {};
    return base->Fabrica();
}
