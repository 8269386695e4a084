#include "THelperIni.h"

#include "Constantes.h"
#include "EErro.h"
#include "TProtecaoDados.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>
#include <memory>
#include <sys/stat.h>

namespace {

// The encodings INI files come in: what Notivo writes (UTF-8), what Windows programs write (the ANSI code
// page, Windows-1252 in Brazil; "Unicode" = UTF-16 with its byte order mark).
enum class TCodificacao { Utf8, Utf8Bom, Windows1252, Utf16LE, Utf16BE };

// Windows-1252 characters 0x80-0x9F; the five codes the code page leaves undefined map to the same C1
// control as Windows does. 0xA0-0xFF are Latin-1.
constexpr char16_t CP1252[32] = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
    0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };

QString deWindows1252(const QByteArray& aBytes)
{
    QString texto(aBytes.size(), Qt::Uninitialized);
    QChar* p = texto.data();
    for (const char c : aBytes) {
        const auto b = static_cast<unsigned char>(c);
        *p++ = QChar(b >= 0x80 && b < 0xA0 ? CP1252[b - 0x80] : char16_t(b));
    }
    return texto;
}

// False when a character has no Windows-1252 code.
bool paraWindows1252(const QString& aTexto, QByteArray& aBytes)
{
    aBytes.resize(aTexto.size());
    char* p = aBytes.data();
    for (const QChar ch : aTexto) {
        const char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            *p++ = static_cast<char>(u);
            continue;
        }
        int i = 0;
        while (i < 32 && CP1252[i] != u)
            ++i;
        if (i == 32)
            return false;
        *p++ = static_cast<char>(0x80 + i);
    }
    return true;
}

struct TLinha
{
    QString Texto;
    QString Fim; // the line's own break ("\r\n", "\n", "\r"), empty on a last line without one
};

// One INI file as read: its encoding, its lines with their own breaks (so that a rewrite keeps every line
// it does not change byte for byte) and the first value of each section/key pair.
struct TArquivoIni
{
    TCodificacao Codificacao = TCodificacao::Utf8;
    QList<TLinha> Linhas;
    QHash<QString, QString> Valores;
};

QString chaveIndice(const QString& aSecao, const QString& aChave)
{
    return aSecao.toLower() + QChar(0x1F) + aChave.toLower();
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

[[noreturn]] void recusarLeitura(const QString& aCaminho, const QString& aMotivo)
{
    throw EErro(QStringLiteral("Não foi possível ler o arquivo de configuração %1: %2. O arquivo não foi alterado; "
                               "salve-o em UTF-8, Windows-1252 (ANSI) ou UTF-16 com BOM.")
                    .arg(aCaminho, aMotivo));
}

// Decodes a whole file. Refuses (raises) what is none of the encodings above: UTF-16 without its byte
// order mark, binary data, a UTF-8 mark over text that is not UTF-8.
std::shared_ptr<TArquivoIni> decodificar(const QString& aCaminho, const QByteArray& aBytes)
{
    auto arquivo = std::make_shared<TArquivoIni>();
    QString texto;
    auto utf16 = [&](QStringConverter::Encoding aCodificacao, TCodificacao aNossa) {
        if ((aBytes.size() - 2) % 2 != 0)
            recusarLeitura(aCaminho, QStringLiteral("texto UTF-16 incompleto"));
        QStringDecoder decodificador(aCodificacao, QStringConverter::Flag::Stateless);
        texto = decodificador.decode(aBytes.mid(2));
        if (decodificador.hasError())
            recusarLeitura(aCaminho, QStringLiteral("texto UTF-16 inválido"));
        arquivo->Codificacao = aNossa;
    };
    if (aBytes.startsWith("\xFF\xFE")) {
        utf16(QStringConverter::Utf16LE, TCodificacao::Utf16LE);
    } else if (aBytes.startsWith("\xFE\xFF")) {
        utf16(QStringConverter::Utf16BE, TCodificacao::Utf16BE);
    } else {
        const bool bom = aBytes.startsWith("\xEF\xBB\xBF");
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        texto = utf8.decode(bom ? aBytes.mid(3) : aBytes);
        if (!utf8.hasError()) {
            arquivo->Codificacao = bom ? TCodificacao::Utf8Bom : TCodificacao::Utf8;
        } else if (bom) {
            recusarLeitura(aCaminho, QStringLiteral("marcado como UTF-8, mas o texto não é UTF-8"));
        } else {
            texto = deWindows1252(aBytes);
            arquivo->Codificacao = TCodificacao::Windows1252;
        }
    }
    // A settings file holds text lines: control characters mean another encoding (UTF-16 without its
    // mark has a NUL in every other byte) or not a text file at all.
    for (const QChar ch : texto) {
        const char16_t u = ch.unicode();
        if (u < 0x20 && u != u'\t' && u != u'\r' && u != u'\n')
            recusarLeitura(aCaminho,
                u == 0 ? QStringLiteral("codificação não reconhecida (UTF-16 sem BOM ou arquivo binário)")
                       : QStringLiteral("caractere de controle no texto"));
    }

    int inicio = 0;
    const int n = texto.size();
    while (inicio < n) {
        int fim = inicio;
        while (fim < n && texto.at(fim) != QLatin1Char('\r') && texto.at(fim) != QLatin1Char('\n'))
            ++fim;
        int depois = fim;
        if (depois < n && texto.at(depois) == QLatin1Char('\r'))
            ++depois;
        if (depois < n && texto.at(depois) == QLatin1Char('\n') && (depois == fim || texto.at(fim) == u'\r'))
            ++depois;
        arquivo->Linhas.append({ texto.mid(inicio, fim - inicio), texto.mid(fim, depois - fim) });
        inicio = depois;
    }

    QString secao;
    bool temSecao = false;
    for (const TLinha& linha : std::as_const(arquivo->Linhas)) {
        const QString s = secaoDaLinha(linha.Texto);
        if (!s.isEmpty()) {
            secao = s;
            temSecao = true;
            continue;
        }
        QString chave, valor;
        if (temSecao && chaveDaLinha(linha.Texto, chave, valor)) {
            const QString indice = chaveIndice(secao, chave);
            if (!arquivo->Valores.contains(indice))
                arquivo->Valores.insert(indice, valor);
        }
    }
    return arquivo;
}

QByteArray codificar(const QString& aCaminho, const TArquivoIni& aArquivo)
{
    QString texto;
    for (const TLinha& linha : aArquivo.Linhas)
        texto += linha.Texto + linha.Fim;
    switch (aArquivo.Codificacao) {
    case TCodificacao::Utf8:
        return texto.toUtf8();
    case TCodificacao::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF") + texto.toUtf8();
    case TCodificacao::Windows1252: {
        QByteArray bytes;
        if (!paraWindows1252(texto, bytes))
            throw EErro(QStringLiteral("O arquivo de configuração %1 está gravado em Windows-1252 (ANSI), que não "
                                       "representa todos os caracteres do valor informado. Nada foi gravado; salve "
                                       "o arquivo em UTF-8 para usar esse valor.")
                            .arg(aCaminho));
        return bytes;
    }
    case TCodificacao::Utf16LE:
    case TCodificacao::Utf16BE: {
        const bool le = aArquivo.Codificacao == TCodificacao::Utf16LE;
        QStringEncoder codificador(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        return QByteArray(le ? "\xFF\xFE" : "\xFE\xFF") + QByteArray(codificador.encode(texto));
    }
    }
    return texto.toUtf8();
}

// What identifies one state of a file on disk. Rewrites replace the file (a new inode); edits in place
// change its size or its modification time.
struct TAssinatura
{
    dev_t Dispositivo = 0;
    ino_t Inode = 0;
    off_t Tamanho = 0;
    qint64 Modificado = 0; // ns
    qint64 Alterado = 0; // ns (status change)
    bool operator==(const TAssinatura&) const = default;
};

bool assinatura(const QString& aCaminho, TAssinatura& aAssinatura)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(aCaminho).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    aAssinatura.Dispositivo = st.st_dev;
    aAssinatura.Inode = st.st_ino;
    aAssinatura.Tamanho = st.st_size;
    aAssinatura.Modificado = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    aAssinatura.Alterado = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

// Parsed files by path. A file is parsed again only when its signature changed; one changed within the
// last two seconds is always read again, because file times may tick coarser than writes come.
class TCacheIni
{
public:
    std::shared_ptr<const TArquivoIni> Ler(const QString& aCaminho)
    {
        TAssinatura atual;
        if (!assinatura(aCaminho, atual)) {
            QMutexLocker trava(&fTrava);
            fArquivos.remove(aCaminho);
            return nullptr;
        }
        const qint64 agora = QDateTime::currentMSecsSinceEpoch() * 1000000;
        const bool recente = agora - std::max(atual.Modificado, atual.Alterado) < qint64(2000) * 1000000;
        {
            QMutexLocker trava(&fTrava);
            auto it = fArquivos.constFind(aCaminho);
            if (it != fArquivos.constEnd() && it->first == atual && !recente)
                return it->second;
        }
        QFile arquivo(aCaminho);
        if (!arquivo.open(QIODevice::ReadOnly))
            throw EErro(QStringLiteral("Não foi possível ler o arquivo de configuração %1: %2")
                            .arg(aCaminho, arquivo.errorString()));
        std::shared_ptr<const TArquivoIni> lido = decodificar(aCaminho, arquivo.readAll());
        QMutexLocker trava(&fTrava);
        fArquivos.insert(aCaminho, { atual, lido });
        return lido;
    }
    void Esquecer(const QString& aCaminho)
    {
        QMutexLocker trava(&fTrava);
        fArquivos.remove(aCaminho);
    }

private:
    QMutex fTrava;
    QHash<QString, std::pair<TAssinatura, std::shared_ptr<const TArquivoIni>>> fArquivos;
};

TCacheIni& cache()
{
    static TCacheIni instancia;
    return instancia;
}

bool procurar(const QString& aCaminho, const QString& aSecao, const QString& aChave, QString& aValor)
{
    const auto arquivo = cache().Ler(aCaminho);
    if (!arquivo)
        return false;
    auto it = arquivo->Valores.constFind(chaveIndice(aSecao, aChave));
    if (it == arquivo->Valores.constEnd())
        return false;
    aValor = *it;
    return true;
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
    return procurar(doCaminhoArquivo(aFile, Constantes::ARQUIVO_INI), aSecao, aChave, aValor);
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
    if (!procurar(doCaminhoArquivo(aFile, Constantes::ARQUIVO_VERSAO_SERVIDOR), aSecao, aChave, valor))
        return aPadrao;
    return valor;
}

void THelperIni::doGravaString(
    const QString& aSecao, const QString& aChave, const QString& aFile, const QString& aValor)
{
    doGravaStrings(aFile, { { aSecao, aChave, aValor } });
}

namespace {
void gravarNaMemoria(TArquivoIni& aArquivo, const QString& aSecao, const QString& aChave, const QString& aValor)
{
    QList<TLinha>& linhas = aArquivo.Linhas;
    // New lines take the file's own line break (Windows' by default).
    QString quebra = QStringLiteral("\r\n");
    for (const TLinha& l : std::as_const(linhas))
        if (!l.Fim.isEmpty()) {
            quebra = l.Fim;
            break;
        }
    int inicioSecao = -1, fimSecao = -1, linhaChave = -1;
    for (int i = 0; i < linhas.size(); ++i) {
        const QString secao = secaoDaLinha(linhas.at(i).Texto);
        if (!secao.isEmpty()) {
            if (inicioSecao >= 0 && fimSecao < 0)
                fimSecao = i;
            if (inicioSecao < 0 && secao.compare(aSecao, Qt::CaseInsensitive) == 0)
                inicioSecao = i;
            continue;
        }
        QString chave, v;
        if (inicioSecao >= 0 && fimSecao < 0 && linhaChave < 0 && chaveDaLinha(linhas.at(i).Texto, chave, v)
            && chave.compare(aChave, Qt::CaseInsensitive) == 0)
            linhaChave = i;
    }
    auto inserir = [&](int aPos, const QString& aTexto) {
        // The line before a new one must end in a break.
        if (aPos > 0 && linhas[aPos - 1].Fim.isEmpty())
            linhas[aPos - 1].Fim = quebra;
        linhas.insert(aPos, { aTexto, quebra });
    };
    if (linhaChave >= 0) {
        // The key keeps its own spelling and indentation; only the value changes.
        TLinha& linha = linhas[linhaChave];
        linha.Texto = linha.Texto.left(linha.Texto.indexOf(QLatin1Char('=')) + 1) + aValor;
    } else if (inicioSecao >= 0) {
        int pos = fimSecao < 0 ? linhas.size() : fimSecao;
        while (pos > inicioSecao + 1 && linhas.at(pos - 1).Texto.trimmed().isEmpty())
            --pos;
        inserir(pos, aChave + QLatin1Char('=') + aValor);
    } else {
        if (!linhas.isEmpty() && !linhas.last().Texto.trimmed().isEmpty())
            inserir(linhas.size(), QString());
        inserir(linhas.size(), QLatin1Char('[') + aSecao + QLatin1Char(']'));
        inserir(linhas.size(), aChave + QLatin1Char('=') + aValor);
    }
}
} // namespace

void THelperIni::doGravaStrings(const QString& aFile, const QList<TValor>& aValores)
{
    const QString caminho = doCaminhoArquivo(aFile, Constantes::ARQUIVO_INI);
    // An unreadable file is refused here, before anything is protected or written.
    cache().Esquecer(caminho);
    const auto lido = cache().Ler(caminho);
    TArquivoIni arquivo = lido ? *lido : TArquivoIni();
    for (const TValor& v : aValores) {
        QString valor = v.Valor;
        valor.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (IsChaveSecreta(v.Secao, v.Chave))
            valor = TProtecaoDados::Proteger(valor);
        gravarNaMemoria(arquivo, v.Secao, v.Chave, valor);
    }
    const QByteArray bytes = codificar(caminho, arquivo);

    // Written whole to a temporary file and renamed: a crash mid-write never leaves half a settings file.
    QSaveFile saida(caminho);
    if (!saida.open(QIODevice::WriteOnly) || saida.write(bytes) != bytes.size() || !saida.commit())
        throw EErro(QStringLiteral("Não foi possível gravar o arquivo %1 !").arg(caminho));
    cache().Esquecer(caminho);
}

void THelperIni::doGravaInteger(const QString& aSecao, const QString& aChave, const QString& aFile, int aValor)
{
    doGravaString(aSecao, aChave, aFile, QString::number(aValor));
}

void THelperIni::doGravaBoolean(const QString& aSecao, const QString& aChave, const QString& aFile, bool aValor)
{
    doGravaString(aSecao, aChave, aFile, aValor ? QStringLiteral("1") : QStringLiteral("0"));
}
