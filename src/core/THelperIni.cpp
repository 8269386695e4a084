#include "THelperIni.h"

#include "Constantes.h"
#include "EErro.h"
#include "TProtecaoDados.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace {

QStringList lerLinhas(const QString& aCaminho)
{
    QFile arquivo(aCaminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        return {};
    QString texto = QString::fromUtf8(arquivo.readAll());
    if (texto.startsWith(QChar(0xFEFF)))
        texto.remove(0, 1);
    texto.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList linhas = texto.split(QLatin1Char('\n'));
    if (!linhas.isEmpty() && linhas.last().isEmpty())
        linhas.removeLast();
    return linhas;
}

QString secaoDaLinha(const QString& aLinha)
{
    const QString t = aLinha.trimmed();
    if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
        return t.mid(1, t.size() - 2).trimmed();
    return QString();
}

bool chaveDaLinha(const QString& aLinha, QString& aChave, QString& aValor)
{
    const QString t = aLinha.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
        return false;
    const int igual = t.indexOf(QLatin1Char('='));
    if (igual <= 0)
        return false;
    aChave = t.left(igual).trimmed();
    aValor = t.mid(igual + 1).trimmed();
    return true;
}

bool procurar(const QStringList& aLinhas, const QString& aSecao, const QString& aChave, QString& aValor)
{
    bool naSecao = false;
    for (const QString& linha : aLinhas) {
        const QString secao = secaoDaLinha(linha);
        if (!secao.isEmpty()) {
            naSecao = secao.compare(aSecao, Qt::CaseInsensitive) == 0;
            continue;
        }
        QString chave, valor;
        if (naSecao && chaveDaLinha(linha, chave, valor) && chave.compare(aChave, Qt::CaseInsensitive) == 0) {
            aValor = valor;
            return true;
        }
    }
    return false;
}

} // namespace

QString THelperIni::doCaminhoArquivo(const QString& aFile, const QString& aPadrao)
{
    const QString nome = aFile.isEmpty() ? aPadrao : aFile;
    if (QFileInfo(nome).isAbsolute())
        return nome;
    return QDir::currentPath() + QLatin1Char('/') + nome;
}

bool THelperIni::IsChaveSecreta(const QString& aSecao, const QString& aChave)
{
    auto eh = [&](const char* s, const char* k) {
        return aSecao.compare(QLatin1String(s), Qt::CaseInsensitive) == 0
            && aChave.compare(QLatin1String(k), Qt::CaseInsensitive) == 0;
    };
    return eh("CONEXAO", "Password") || eh("PARAMETROS", "SMTP_KEY") || eh("SOFTWARE_HOUSE", "HASH_CRT");
}

bool THelperIni::doLeValorBruto(const QString& aSecao, const QString& aChave, const QString& aFile, QString& aValor)
{
    return procurar(lerLinhas(doCaminhoArquivo(aFile, Constantes::ARQUIVO_INI)), aSecao, aChave, aValor);
}

QString THelperIni::doLeString(
    const QString& aSecao, const QString& aChave, const QString& aFile, const QString& aPadrao)
{
    QString valor;
    if (!doLeValorBruto(aSecao, aChave, aFile, valor))
        return aPadrao;
    if (IsChaveSecreta(aSecao, aChave))
        return TProtecaoDados::Desproteger(valor);
    return valor;
}

int THelperIni::doLeInteger(const QString& aSecao, const QString& aChave, const QString& aFile, int aPadrao)
{
    QString valor;
    if (!doLeValorBruto(aSecao, aChave, aFile, valor))
        return aPadrao;
    bool ok = false;
    // Windows INI reads "0x1F" as hexadecimal too.
    const int numero
        = valor.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? valor.mid(2).toInt(&ok, 16) : valor.toInt(&ok);
    return ok ? numero : aPadrao;
}

bool THelperIni::doLeBoolean(const QString& aSecao, const QString& aChave, const QString& aFile, bool aPadrao)
{
    return doLeInteger(aSecao, aChave, aFile, aPadrao ? 1 : 0) != 0;
}

QString THelperIni::doLeStringVersao(
    const QString& aSecao, const QString& aChave, const QString& aFile, const QString& aPadrao)
{
    QString valor;
    if (!procurar(lerLinhas(doCaminhoArquivo(aFile, Constantes::ARQUIVO_VERSAO_SERVIDOR)), aSecao, aChave, valor))
        return aPadrao;
    return valor;
}

void THelperIni::doGravaString(
    const QString& aSecao, const QString& aChave, const QString& aFile, const QString& aValor)
{
    const QString caminho = doCaminhoArquivo(aFile, Constantes::ARQUIVO_INI);
    QString valor = aValor;
    valor.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (IsChaveSecreta(aSecao, aChave))
        valor = TProtecaoDados::Proteger(valor);

    QStringList linhas = lerLinhas(caminho);
    int inicioSecao = -1, fimSecao = -1, linhaChave = -1;
    for (int i = 0; i < linhas.size(); ++i) {
        const QString secao = secaoDaLinha(linhas.at(i));
        if (!secao.isEmpty()) {
            if (inicioSecao >= 0 && fimSecao < 0)
                fimSecao = i;
            if (inicioSecao < 0 && secao.compare(aSecao, Qt::CaseInsensitive) == 0)
                inicioSecao = i;
            continue;
        }
        QString chave, v;
        if (inicioSecao >= 0 && fimSecao < 0 && linhaChave < 0 && chaveDaLinha(linhas.at(i), chave, v)
            && chave.compare(aChave, Qt::CaseInsensitive) == 0)
            linhaChave = i;
    }
    const QString novaLinha = aChave + QLatin1Char('=') + valor;
    if (linhaChave >= 0) {
        linhas[linhaChave] = novaLinha;
    } else if (inicioSecao >= 0) {
        int pos = fimSecao < 0 ? linhas.size() : fimSecao;
        while (pos > inicioSecao + 1 && linhas.at(pos - 1).trimmed().isEmpty())
            --pos;
        linhas.insert(pos, novaLinha);
    } else {
        if (!linhas.isEmpty() && !linhas.last().trimmed().isEmpty())
            linhas << QString();
        linhas << QLatin1Char('[') + aSecao + QLatin1Char(']') << novaLinha;
    }

    // Written whole to a temporary file and renamed: a crash mid-write never leaves half a settings file.
    QSaveFile arquivo(caminho);
    if (!arquivo.open(QIODevice::WriteOnly))
        throw EErro(QStringLiteral("Não foi possível gravar o arquivo %1 !").arg(caminho));
    arquivo.write(linhas.join(QLatin1String("\r\n")).toUtf8() + "\r\n");
    if (!arquivo.commit())
        throw EErro(QStringLiteral("Não foi possível gravar o arquivo %1 !").arg(caminho));
}

void THelperIni::doGravaInteger(const QString& aSecao, const QString& aChave, const QString& aFile, int aValor)
{
    doGravaString(aSecao, aChave, aFile, QString::number(aValor));
}

void THelperIni::doGravaBoolean(const QString& aSecao, const QString& aChave, const QString& aFile, bool aValor)
{
    doGravaString(aSecao, aChave, aFile, aValor ? QStringLiteral("1") : QStringLiteral("0"));
}
