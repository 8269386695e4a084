/*
 * Turns the NF-e model into its XML text and gathers the problems found on the way as messages.
 * GerarXml settles the access key, the time offset and the reform rules, then hands a TGeradorXml
 * to the group writers, which append elements to one growing byte buffer. Whether an optional
 * element appears depends on where the model came from: one read from a document repeats its
 * presence marks, one built here follows content and rules. For a model built here, the items are
 * examined before any text is written, because the totals depend on what the items will write.
 * Signature and protocol are appended last, and the finished buffer becomes Document, indented
 * when the option asks for it.
 */
#include "TNFeXmlWriter.h"

#include "fiscal/ssl/TValidadorDocumento.h"
#include "fiscal/xml/TChaveNFe.h"
#include "fiscal/xml/TNFeXmlReader.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

// What the reform rules of the totals and of gTribCompraGov read from the whole document.
struct TDocumentoReforma
{
    bool IBSCBS = false; // some item writes IBSCBS
    // Different items may set this flag and the next one, so both can be true for a document
    // although a single item sets at most one of them.
    bool gIBSCBS = false;
    bool gIBSCBSMono = false;
    bool gEstornoCred = false;
    bool CompraGov = false; // ide/gCompraGov is written
};

// Builds the text element by element, with the writer's element rules; collects the messages.
class TGeradorXml
{
public:
    // The options, the message list and the rules are held by reference, so they must outlive the
    // generator; GerarXml keeps it as a local for a single run.
    TGeradorXml(const TNFeXmlWriterOpcoes& aOpcoes,
        QStringList& aAlertas,
        const QString& aOffset,
        bool aLido,
        const TRegrasReforma& aRegras)
        : fOpcoes(aOpcoes)
        , fAlertas(aAlertas)
        , fOffset(aOffset)
        , fLido(aLido)
        , fRegras(aRegras)
    {
        fSaida.reserve(64 * 1024);
    }

    const TNFeXmlWriterOpcoes& fOpcoes;
    QByteArray fSaida;
    // Starts all false. GerarXml fills it before the first group, and only for a model built here,
    // since a document read never reaches the rules that use it.
    TDocumentoReforma fDocumento;

    // The model was read from a document: optional elements are written exactly as marked present.
    bool Lido() const { return fLido; }

    // Occurrence of an optional element: Presente when marked present (written even zero or empty;
    // a date without value has no text and is left out); otherwise, for a document read, never; for a
    // document built here, when filled.
    static constexpr int Presente = 2;
    // The number is an order to the element writers: negative skips the element, 0 writes it only
    // with a value, 1 requires it and 2 is Presente. A zero amount in a document built here and
    // not marked gives 0 and is left out; marked present, it gives 2 and is written as zero.
    int Opcional(bool aPresente) const { return aPresente ? Presente : (fLido ? -1 : 0); }
    // The fat fields are required by option in documents built here.
    int OpcionalFat(bool aPresente) const
    {
        return aPresente ? Presente : (fLido ? -1 : (fOpcoes.CamposFatObrigatorios ? 1 : 0));
    }
    // Whether an optional group (or a branch of a choice) is written.
    bool Escrever(bool aPreenchido, bool aPresente) const { return fLido ? aPresente : (aPreenchido || aPresente); }
    // The same for a reform group: in a document built here the presence rules decide; a filled group
    // that the rules forbid is left out with a message.
    bool Escrever(bool aPreenchido, bool aPresente, TGrupoReforma aGrupo, const char* aTag)
    {
        // A document read is reproduced by its marks alone, so a group it had is written again
        // even where today's rules would forbid it.
        if (fLido)
            return aPresente;
        // Exige writes the group even when nothing in it is filled.
        switch (RegraReforma(aGrupo)) {
        case TRegraPresenca::Exige:
            return true;
        case TRegraPresenca::NaoPermite:
            // The message appears only when content is being dropped; a forbidden group that is
            // empty is skipped silently.
            if (aPreenchido || aPresente)
                Alerta(aTag, aTag, "", MensagemNaoPermitido(aGrupo));
            return false;
        case TRegraPresenca::Livre:
            break;
        }
        return aPreenchido || aPresente;
    }
    // CST and cClassTrib of the item whose IBSCBS group is being written.
    void ItemReforma(const QString& aCST, const QString& aClassTrib)
    {
        // These codes stay in force until the next call, so the call must come before the item's
        // reform groups are decided; otherwise the previous item's codes would choose them.
        fCST = aCST;
        fClassTrib = aClassTrib;
    }
    TRegraPresenca RegraReforma(TGrupoReforma aGrupo) const
    {
        // Totals have no free choice: they are required when the document has a matching source
        // and forbidden when it has none. One item with gIBSCBS is enough to require both gIBS and
        // gCBS in the totals.
        auto de = [](bool aExige) { return aExige ? TRegraPresenca::Exige : TRegraPresenca::NaoPermite; };
        switch (aGrupo) {
        case TGrupoReforma::IBSCBSTot:
            return de(fDocumento.IBSCBS);
        case TGrupoReforma::IBSCBSTot_gIBS:
        case TGrupoReforma::IBSCBSTot_gCBS:
            return de(fDocumento.gIBSCBS);
        case TGrupoReforma::IBSCBSTot_gMono:
            return de(fDocumento.gIBSCBSMono);
        case TGrupoReforma::IBSCBSTot_gEstornoCred:
            return de(fDocumento.gEstornoCred);
        case TGrupoReforma::gTribCompraGov:
            return de(fDocumento.CompraGov);
        default:
            // Item groups depend on the CST and cClassTrib last given to ItemReforma.
            return fRegras.Regra(aGrupo, fCST, fClassTrib);
        }
    }

    // Appends without escaping or checking, so the caller must pass markup or text that is already
    // escaped.
    void Bruto(const char* aTexto) { fSaida.append(aTexto); }
    void Bruto(const QByteArray& aTexto) { fSaida.append(aTexto); }

    void Abre(const char* aTag)
    {
        fSaida.append('<').append(aTag).append('>');
        // The stack of open groups serves only the path shown in messages; the output itself does
        // not depend on it.
        fNivel.append(aTag);
    }
    // Leaves the start tag unfinished. The order is this call, then Atributo as needed, then
    // FechaAbertura before any content.
    void AbreComAtributos(const char* aTag)
    {
        fSaida.append('<').append(aTag);
        fNivel.append(aTag);
    }
    void Atributo(const char* aNome, const QString& aValor, bool aObrigatorio)
    {
        // An empty optional attribute disappears, while a required one is written as an empty pair
        // of quotes.
        if (aValor.isEmpty() && !aObrigatorio)
            return;
        fSaida.append(' ').append(aNome).append("=\"");
        Escapar(aValor.toUtf8(), true);
        fSaida.append('"');
    }
    void FechaAbertura() { fSaida.append('>'); }
    void Fecha(const char* aTag)
    {
        fSaida.append("</").append(aTag).append('>');
        // Pops the innermost level without comparing tags, so groups must be closed in the reverse
        // order of opening for the message path to stay right.
        if (!fNivel.isEmpty())
            fNivel.removeLast();
    }

    void Texto(const char* aId,
        const char* aTag,
        int aMin,
        int aMax,
        int aOcorrencia,
        const QString& aValor,
        const char* aDescricao,
        bool aLimpar)
    {
        if (aOcorrencia < 0)
            return;
        // Outer white space goes in both cases, but the inner cleaning is kept for models built
        // here: text that was read must come out as it was.
        QString v = aValor.trimmed();
        if (aLimpar && !fLido && !v.isEmpty())
            v = Limpar(v);
        // Tested after the cleaning, because a text made only of invisible characters becomes
        // empty there.
        if (v.isEmpty()) {
            // an element marked present is written empty only where the layout allows an empty text
            if (aOcorrencia == 0 || (aOcorrencia == Presente && aMin > 0))
                return;
            Vazio(aId, aTag, aMin, aDescricao);
            return;
        }
        // Lengths are measured before escaping, so an ampersand counts as one character. A text
        // outside the limits is reported but still written whole.
        ConferirTamanho(aId, aTag, aMin, aMax, v, aDescricao);
        Elemento(aTag, v.toUtf8());
    }

    // aDigitos: digits as read (leading zeros kept), 0: padded to the minimum length only.
    void Inteiro(const char* aId,
        const char* aTag,
        int aMin,
        int aMax,
        int aOcorrencia,
        qint64 aValor,
        const char* aDescricao,
        int aDigitos)
    {
        // A negative occurrence ends the call before the value is looked at, so a skipped element
        // raises no message either.
        if (aOcorrencia < 0)
            return;
        if (aValor == 0 && aOcorrencia == 0)
            return;
        QString v = QString::number(aValor);
        // The larger of the two widths wins. With a minimum of 3, the value 7 becomes 007; if it
        // was read with 5 digits it becomes 00007.
        const int largura = std::max(aMin, aDigitos);
        if (largura > 0 && v.size() < largura)
            v = v.rightJustified(largura, QLatin1Char('0'));
        // A maximum of 0 turns this check off.
        if (aMax > 0 && v.size() > aMax)
            Alerta(aId, aTag, aDescricao, QStringLiteral("Tamanho maior que o máximo permitido [%1]").arg(v));
        Elemento(aTag, v.toLatin1());
    }

    // aForma: decimal places as read plus one (0: the layout's aCasas), kept while the value fits in them.
    void Decimal(const char* aId,
        const char* aTag,
        int aMax,
        int aOcorrencia,
        Currency aValor,
        int aCasas,
        const char* aDescricao,
        int aForma)
    {
        if (aOcorrencia < 0)
            return;
        if (aValor.IsZero() && aOcorrencia == 0)
            return;
        // With aForma 3 the text had two decimals, so 10.5 is written 10.50 even where aCasas is
        // 4. If the value was since changed to 10.505 it no longer fits in two places, and the
        // layout's form below is used.
        if (aForma > 0 && aForma - 1 <= aCasas && !aValor.ExcedeCasas(aForma - 1)) {
            QString v = aValor.ToString(aForma - 1);
            EscreverNumero(aId, aTag, aMax, v, aDescricao);
            return;
        }
        // The message does not stop the writing; the value still goes out with aCasas places.
        if (aValor.ExcedeCasas(aCasas))
            Alerta(aId, aTag, aDescricao, QStringLiteral("Numero máximo de casas decimais permitidas: %1").arg(aCasas));
        QString v = aValor.ToString(aCasas);
        // Raw holds the amount multiplied by Escala, so a zero remainder means a whole number:
        // 12.00 is shortened to 12, while 12.50 keeps its places. A value written in the form it
        // was read has already returned above.
        if (fOpcoes.SuprimirDecimais && aValor.Raw() % Currency::Escala == 0)
            v = aValor.ToString(0);
        EscreverNumero(aId, aTag, aMax, v, aDescricao);
    }

    void Double(const char* aId,
        const char* aTag,
        int aMax,
        int aOcorrencia,
        double aValor,
        int aCasas,
        const char* aDescricao,
        int aForma)
    {
        if (aOcorrencia < 0)
            return;
        if (aValor == 0 && aOcorrencia == 0)
            return;
        // Same rule as in Decimal, except that the fit is judged with a tolerance because a double
        // seldom holds a decimal fraction exactly.
        if (aForma > 0 && aForma - 1 <= aCasas && !ExcedeCasas(aValor, aForma - 1)) {
            QString v = QString::number(aValor, 'f', aForma - 1);
            EscreverNumero(aId, aTag, aMax, v, aDescricao);
            return;
        }
        QString v = QString::number(aValor, 'f', aCasas);
        if (ExcedeCasas(aValor, aCasas))
            Alerta(aId, aTag, aDescricao, QStringLiteral("Numero máximo de casas decimais permitidas: %1").arg(aCasas));
        // Only an exactly whole double loses its decimals; 3.0000001 keeps the places of the
        // layout.
        if (fOpcoes.SuprimirDecimais && aValor == std::floor(aValor))
            v = QString::number(aValor, 'f', 0);
        EscreverNumero(aId, aTag, aMax, v, aDescricao);
    }

    void Data(const char* aId, const char* aTag, int aOcorrencia, const QDate& aValor, const char* aDescricao)
    {
        if (aOcorrencia < 0)
            return;
        if (!aValor.isValid()) {
            // Only the required occurrence produces an empty element and a message. An optional
            // date without a value is dropped, even when marked present.
            if (aOcorrencia == 1)
                Vazio(aId, aTag, 1, aDescricao);
            return;
        }
        Elemento(aTag, aValor.toString(QStringLiteral("yyyy-MM-dd")).toLatin1());
    }

    void DataHora(const char* aId,
        const char* aTag,
        int aOcorrencia,
        const QDateTime& aValor,
        const char* aDescricao,
        bool aMenosZero)
    {
        if (aOcorrencia < 0)
            return;
        if (!aValor.isValid()) {
            if (aOcorrencia == 1)
                Vazio(aId, aTag, 1, aDescricao);
            return;
        }
        // fOffset matters only for values in local time; one that carries its own offset keeps it.
        // aMenosZero preserves the difference between -00:00 and +00:00.
        Elemento(aTag, TNFeXmlWriter::TextoDataHora(aValor, fOffset, aMenosZero).toLatin1());
    }

    void Hora(const char* aId, const char* aTag, int aOcorrencia, const QTime& aValor, const char* aDescricao)
    {
        if (aOcorrencia < 0)
            return;
        if (!aValor.isValid()) {
            if (aOcorrencia == 1)
                Vazio(aId, aTag, 1, aDescricao);
            return;
        }
        Elemento(aTag, aValor.toString(QStringLiteral("HH:mm:ss")).toLatin1());
    }

    void Codigo(const char* aId, const char* aTag, int aOcorrencia, const char* aCodigo, const char* aDescricao)
    {
        if (aOcorrencia < 0)
            return;
        // The pointer is dereferenced, so it must not be null; an empty string stands for a code
        // that was not informed.
        if (!*aCodigo) {
            if (aOcorrencia == 1)
                Vazio(aId, aTag, 1, aDescricao);
            return;
        }
        Elemento(aTag, QByteArray(aCodigo));
    }

    // CNPJ or CPF: the element the document had (aCNPJ, aCPF), else by the length of the digits (the
    // letters of an alphanumeric CNPJ are kept).
    void CNPJCPF(const char* aId, int aOcorrencia, const QString& aValor, const char* aDescricao, bool aCNPJ, bool aCPF)
    {
        if (aOcorrencia < 0)
            return;
        QString v;
        // Punctuation and lowercase letters are dropped, so 12.345.678/0001-95 becomes
        // 12345678000195.
        for (QChar c : aValor)
            if (c.isDigit() || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
                v += c;
        if (v.isEmpty()) {
            // Unlike the dates, an element marked present is written empty here. If the document
            // had a CNPJ element the minimum passed is 0, so its emptiness is reproduced without a
            // message.
            if (aOcorrencia > 0)
                Vazio(aId, aCPF ? "CPF" : "CNPJ", aCNPJ ? 0 : 1, aDescricao);
            return;
        }
        // The mark of the document read comes first, CPF before CNPJ. Without marks, 11 characters
        // make a CPF and any other length a CNPJ.
        const char* tag = aCPF ? "CPF" : aCNPJ ? "CNPJ" : v.size() == 11 ? "CPF" : "CNPJ";
        // The check follows the length, not the tag chosen. A length other than 11 or 14 is
        // invalid at once, and an invalid value is reported but still written.
        const bool valido = v.size() == 11 ? TValidadorDocumento::IsCPFValido(v)
                                           : (v.size() == 14 && TValidadorDocumento::IsCNPJValido(v));
        if (!valido)
            Alerta(aId, tag, aDescricao, QStringLiteral("Conteúdo inválido [%1]").arg(v));
        Elemento(tag, v.toLatin1());
    }

private:
    static bool ExcedeCasas(double aValor, int aCasas)
    {
        // Scales the value and measures its distance to the nearest integer, with a tolerance that
        // grows with the size. The double sum 0.1 + 0.2 scaled by 100 is about 4e-15 away from 30
        // and fits in two places; 1.005 gives 100.5, half a unit away, and does not.
        const double escala = std::pow(10.0, aCasas);
        return std::fabs(aValor * escala - std::round(aValor * escala))
            > 1e-6 * std::max(1.0, std::fabs(aValor * escala));
    }

    QString MensagemNaoPermitido(TGrupoReforma aGrupo) const
    {
        // The totals and gTribCompraGov are refused for reasons that concern the document, so
        // their messages leave out the item's codes.
        switch (aGrupo) {
        case TGrupoReforma::IBSCBSTot:
        case TGrupoReforma::IBSCBSTot_gIBS:
        case TGrupoReforma::IBSCBSTot_gCBS:
        case TGrupoReforma::IBSCBSTot_gMono:
        case TGrupoReforma::IBSCBSTot_gEstornoCred:
            return QStringLiteral("Grupo de totais sem item que o informe: não gerado");
        case TGrupoReforma::gTribCompraGov:
            return QStringLiteral("Grupo informado sem o grupo de compras governamentais (gCompraGov): não gerado");
        default:
            return QStringLiteral("Grupo não permitido para o CST %1 e cClassTrib %2: não gerado")
                .arg(fCST, fClassTrib);
        }
    }

    void EscreverNumero(const char* aId, const char* aTag, int aMax, QString& v, const char* aDescricao)
    {
        // Counts the sign and the decimal point, so 1234.50 has size 7. The check runs before the
        // separator is exchanged, so the length of DecimalChar has no influence on it.
        if (aMax > 0 && v.size() > aMax)
            Alerta(aId, aTag, aDescricao, QStringLiteral("Tamanho maior que o máximo permitido [%1]").arg(v));
        if (fOpcoes.DecimalChar != QLatin1String("."))
            v.replace(QLatin1Char('.'), fOpcoes.DecimalChar);
        Elemento(aTag, v.toLatin1());
    }

    void Vazio(const char* aId, const char* aTag, int aMin, const char* aDescricao)
    {
        // A minimum of 0 means the layout accepts an empty text, so the empty element is written
        // without a message.
        if (aMin > 0)
            Alerta(aId, aTag, aDescricao, QStringLiteral("Nenhum valor informado"));
        fSaida.append('<').append(aTag).append("/>");
    }

    void ConferirTamanho(
        const char* aId, const char* aTag, int aMin, int aMax, const QString& v, const char* aDescricao)
    {
        // A limit of 0 disables its side of the check.
        if (aMin > 0 && v.size() < aMin)
            Alerta(aId, aTag, aDescricao, QStringLiteral("Tamanho menor que o mínimo permitido [%1]").arg(v));
        else if (aMax > 0 && v.size() > aMax)
            Alerta(aId, aTag, aDescricao, QStringLiteral("Tamanho maior que o máximo permitido [%1]").arg(v));
    }

    void Elemento(const char* aTag, const QByteArray& aValor)
    {
        // Leaves fNivel alone, so the path in a message names the surrounding groups and the
        // element itself comes from the tag argument.
        fSaida.append('<').append(aTag).append('>');
        Escapar(aValor, false);
        fSaida.append("</").append(aTag).append('>');
    }

    // The escaping libxml2 applies when it saves a document, so that a signed text saved by the
    // signature layer and a text of this writer are byte for byte the same.
    void Escapar(const QByteArray& aValor, bool aAtributo)
    {
        // Going byte by byte is sound for UTF-8, since the bytes of a multi-byte character are all
        // above the ASCII range and match none of these cases.
        for (char c : aValor) {
            switch (c) {
            case '&':
                fSaida.append("&amp;");
                break;
            case '<':
                fSaida.append("&lt;");
                break;
            case '>':
                fSaida.append("&gt;");
                break;
            case '\r':
                // Escaped in texts as well, because an XML parser turns a bare carriage return
                // into a line feed.
                fSaida.append("&#13;");
                break;
            case '"':
                if (aAtributo)
                    fSaida.append("&quot;");
                else
                    fSaida.append(c);
                break;
            case '\n':
                // In an attribute a parser would normalize a raw line feed or tab to a space, so
                // both need a character reference there; in element text they survive as they are.
                if (aAtributo)
                    fSaida.append("&#10;");
                else
                    fSaida.append(c);
                break;
            case '\t':
                if (aAtributo)
                    fSaida.append("&#9;");
                else
                    fSaida.append(c);
                break;
            default:
                fSaida.append(c);
            }
        }
    }

    // The layout's texts take only characters up to U+00FF: the punctuation that word processors type (dashes,
    // curly quotes, ellipsis, bullets) becomes its plain form, and any other character a question mark that
    // still shows something was there.
    static QString SoLatin1(const QString& aTexto)
    {
        // Looks for a character out of range first, so the usual text is returned without building
        // a new string.
        bool fora = false;
        for (QChar c : aTexto)
            if (c.unicode() > 0xFF) {
                fora = true;
                break;
            }
        if (!fora)
            return aTexto;
        QString r;
        r.reserve(aTexto.size());
        for (qsizetype i = 0; i < aTexto.size(); ++i) {
            const char16_t u = aTexto.at(i).unicode();
            if (u <= 0xFF)
                r += aTexto.at(i);
            else if ((u >= 0x2010 && u <= 0x2015) || u == 0x2212 || u == 0x2022 || u == 0x2043)
                r += QLatin1Char('-');
            else if (u == 0x2018 || u == 0x2019 || u == 0x201A || u == 0x201B || u == 0x2032)
                r += QLatin1Char('\'');
            else if (u == 0x201C || u == 0x201D || u == 0x201E || u == 0x201F || u == 0x2033)
                r += QLatin1Char('"');
            else if (u == 0x2026)
                r += QLatin1String("...");
            else if (u == 0x20AC)
                r += QLatin1String("EUR");
            else if ((u >= 0x2000 && u <= 0x200A) || u == 0x202F || u == 0x205F || u == 0x3000)
                r += QLatin1Char(' ');
            else if (u == 0x200B || u == 0x200C || u == 0x200D || u == 0x2060 || u == 0xFEFF)
                continue; // invisible
            else {
                // Characters beyond U+FFFF take two UTF-16 units. Skipping the second half makes
                // an emoji one question mark instead of two.
                if (aTexto.at(i).isHighSurrogate() && i + 1 < aTexto.size())
                    ++i; // one mark for the whole character
                r += QLatin1Char('?');
            }
        }
        return r;
    }

    QString Limpar(QString v) const
    {
        // The pair goes first so that a Windows line break yields one QuebraLinha and not two.
        v.replace(QLatin1String("\r\n"), fOpcoes.QuebraLinha);
        v.replace(QLatin1Char('\n'), fOpcoes.QuebraLinha);
        v.replace(QLatin1Char('\r'), fOpcoes.QuebraLinha);
        if (fOpcoes.RetirarAcentos) {
            bool ascii = true;
            for (QChar c : v)
                if (c.unicode() > 127) {
                    ascii = false;
                    break;
                }
            if (!ascii) {
                // Decomposition splits an accented letter into its base and a combining mark, and
                // the loop drops the marks: São becomes Sao. Doing this before SoLatin1 saves
                // letters such as ő, which becomes o instead of a question mark.
                const QString d = v.normalized(QString::NormalizationForm_D);
                QString r;
                r.reserve(d.size());
                for (QChar c : d) {
                    if (c.category() == QChar::Mark_NonSpacing)
                        continue;
                    r += c;
                }
                v = r;
            }
        }
        // Must come before the spaces are collapsed, because it turns wide and thin spaces into
        // plain ones that then take part in the collapsing.
        v = SoLatin1(v);
        if (fOpcoes.RetirarEspacos) {
            QString r;
            r.reserve(v.size());
            for (QChar c : v) {
                // A space is skipped when the result already ends in one, so any run shrinks to a
                // single space.
                if (c == QLatin1Char(' ') && r.endsWith(QLatin1Char(' ')))
                    continue;
                r += c;
            }
            // Trimmed again because the replacements above may have left plain spaces at the ends.
            v = r.trimmed();
        }
        return v;
    }

    void Alerta(const char* aId, const char* aTag, const char* aDescricao, const QString& aMsg)
    {
        QString t = fOpcoes.FormatoAlerta;
        // With infNFe and det open, the placeholder becomes <infNFe><det>.
        t.replace(QLatin1String("%TAGNIVEL%"), QLatin1Char('<') + fNivel.join(QLatin1String("><")) + QLatin1Char('>'));
        t.replace(QLatin1String("%ID%"), QString::fromUtf8(aId));
        t.replace(QLatin1String("%TAG%"), QLatin1Char('<') + QString::fromUtf8(aTag) + QLatin1Char('>'));
        t.replace(QLatin1String("%DESCRICAO%"), QString::fromUtf8(aDescricao));
        // Replaced last, because the message may quote the document's own value; a placeholder
        // name inside that value is then left as text.
        t.replace(QLatin1String("%MSG%"), aMsg);
        fAlertas.append(t);
    }

    QStringList& fAlertas;
    QString fOffset;
    // Names of the open groups, outermost first.
    QStringList fNivel;
    bool fLido = false;
    const TRegrasReforma& fRegras;
    // Codes of the item in progress, set by ItemReforma and read by the presence rules and their
    // messages.
    QString fCST;
    QString fClassTrib;
};

// These overloads define what filled means for each kind of value. A text of nothing but white
// space counts as empty, and a zero number counts as not informed.
[[maybe_unused]] bool Preenchido(const QString& v)
{
    for (QChar c : v)
        if (!c.isSpace())
            return true;
    return false;
}
[[maybe_unused]] bool Preenchido(qint64 v) { return v != 0; }
[[maybe_unused]] bool Preenchido(double v) { return v != 0; }
[[maybe_unused]] bool Preenchido(Currency v) { return !v.IsZero(); }
[[maybe_unused]] bool Preenchido(const QDate& v) { return v.isValid(); }
[[maybe_unused]] bool Preenchido(const QDateTime& v) { return v.isValid(); }
[[maybe_unused]] bool Preenchido(const QTime& v) { return v.isValid(); }
// An enum is judged by its code text and not by its number, so a first enumerator with a non-empty
// code still counts as filled.
template <typename E>
requires std::is_enum_v<E>
[[maybe_unused]] bool Preenchido(E v) { return *CodigoDe(v) != 0; }

#include "NFeVariantes.inc"

// ICMS group by the tax situation: CSOSN (Simples Nacional) when informed, else the CST.
int Variante(TGeradorXml&, const TICMS& g)
{
    // CSOSN takes precedence: CST is looked at only when CSOSN is csosnVazio, so a model with both
    // set is written by its CSOSN.
    switch (g.CSOSN) {
    case csosn101:
        return ICMS_ICMSSN101;
    // Several codes share one group, so 103, 300 and 400 are all written in the group named after
    // 102.
    case csosn102:
    case csosn103:
    case csosn300:
    case csosn400:
        return ICMS_ICMSSN102;
    case csosn201:
        return ICMS_ICMSSN201;
    case csosn202:
    case csosn203:
        return ICMS_ICMSSN202;
    case csosn500:
        return ICMS_ICMSSN500;
    case csosn900:
        return ICMS_ICMSSN900;
    case csosnVazio:
        break;
    }
    switch (g.CST) {
    case cst00:
        return ICMS_ICMS00;
    case cst02:
        return ICMS_ICMS02;
    case cst10:
        return ICMS_ICMS10;
    case cst15:
        return ICMS_ICMS15;
    case cst20:
        return ICMS_ICMS20;
    case cst30:
        return ICMS_ICMS30;
    case cst40:
    case cst41:
    case cst50:
        return ICMS_ICMS40;
    case cst51:
        return ICMS_ICMS51;
    case cst53:
        return ICMS_ICMS53;
    case cst60:
        return ICMS_ICMS60;
    case cst61:
        return ICMS_ICMS61;
    case cst70:
        return ICMS_ICMS70;
    case cstPart10:
    case cstPart20:
    case cstPart90:
        return ICMS_ICMSPart;
    case cstRep41:
    case cstRep60:
        return ICMS_ICMSST;
    case cstVazio:
        // Neither code is informed, so no group is chosen.
        return -1;
    // A CST without a case above also ends in the group of 90, so a newly added CST needs its own
    // case if it has its own group.
    default:
        return ICMS_ICMS90;
    }
}

bool CodigoEm(const QString& aCodigo, std::initializer_list<const char*> aLista)
{
    // The comparison is exact, so a code without its leading zero, such as 1 for 01, does not
    // match.
    for (const char* c : aLista)
        if (aCodigo == QLatin1String(c))
            return true;
    return false;
}

int Variante(TGeradorXml&, const TIpi& g)
{
    // Anything outside the four codes, an empty CST included, selects the non-taxed group.
    return CodigoEm(g.CST, { "00", "49", "50", "99" }) ? IPI_IPITrib : IPI_IPINT;
}

bool GerarIPI(TGeradorXml& w, const TIpi& g)
{
    // In a model built here the non-taxed group is left out unless the option asks for it; a
    // document read always passes, leaving the decision to its marks.
    return w.Lido() || w.fOpcoes.GerarTagIPIparaNaoTributado || Variante(w, g) != IPI_IPINT;
}

// PIS and COFINS share these indexes, so the variants of both must be numbered in the same order.
// An empty or unlisted CST falls into the last one, 3.
template <typename G> int VariantePisCofins(const G& g)
{
    if (CodigoEm(g.CST, { "01", "02" }))
        return 0;
    if (g.CST == QLatin1String("03"))
        return 1;
    if (CodigoEm(g.CST, { "04", "05", "06", "07", "08", "09" }))
        return 2;
    return 3;
}
int Variante(TGeradorXml&, const TPIS& g) { return VariantePisCofins(g); }
int Variante(TGeradorXml&, const TCOFINS& g) { return VariantePisCofins(g); }

#include "NFeGruposEscrita.inc"

// Which reform groups the items of a document built here write, for the rules of the totals (the same
// decisions the item writers take, without their messages).
TDocumentoReforma DocumentoReforma(const TNFe& aNFe, const TRegrasReforma& aRegras)
{
    TDocumentoReforma d;
    // gCompraGov belongs to the document, so it is settled once, before the items.
    d.CompraGov = Preenchido(aNFe.ide.gCompraGov) || aNFe.ide.Presente.gCompraGov;
    // Repeats the decision of TGeradorXml::Escrever for a model built here, without a message. The
    // two must change together, or the totals would disagree with the items.
    auto escrever = [](TRegraPresenca aRegra, bool aPreenchido, bool aPresente) {
        return aRegra == TRegraPresenca::Exige || (aRegra == TRegraPresenca::Livre && (aPreenchido || aPresente));
    };
    for (const Tdet& det : aNFe.det) {
        const TTribNFe& t = det.imposto.IBSCBS;
        // An item without the IBSCBS group cannot contribute any of its inner groups, so the rules
        // are not even asked.
        if (!Preenchido(t) && !det.imposto.Presente.IBSCBS)
            continue;
        d.IBSCBS = true;
        auto regra = [&](TGrupoReforma aGrupo) { return aRegras.Regra(aGrupo, t.CST, t.cClassTrib); };
        if (escrever(regra(TGrupoReforma::gIBSCBS), Preenchido(t.gIBSCBS), t.Presente.gIBSCBS))
            d.gIBSCBS = true;
        else if (escrever(regra(TGrupoReforma::gIBSCBSMono), Preenchido(t.gIBSCBSMono), t.Presente.gIBSCBSMono))
            d.gIBSCBSMono = true;
        // Independent of the choice above, so an item can raise this flag together with either of
        // the other two.
        if (escrever(regra(TGrupoReforma::gEstornoCred), Preenchido(t.gEstornoCred), t.Presente.gEstornoCred))
            d.gEstornoCred = true;
    }
    return d;
}

// A signature read from a document is written as it was (its optional Id attributes, line breaks inside
// its values) while its values are still those of the model: the model was not signed again meanwhile.
bool AssinaturaComoLida(const TSignature& s)
{
    // Discards an empty text cheaply, before any parsing.
    if (!s.Lida.startsWith("<Signature"))
        return false;
    TSignature lida;
    if (!TNFeXmlReader::LerAssinatura(s.Lida, lida))
        return false;
    // Both sides now carry the same text, so the comparison is decided by the values alone. Once a
    // new signature changes DigestValue, the old text no longer matches and the signature is built
    // from the fields.
    lida.Lida = s.Lida;
    return lida == s;
}

void GerarAssinatura(TGeradorXml& w, const TNFe& aNFe)
{
    const TSignature& s = aNFe.Signature;
    if (AssinaturaComoLida(s)) {
        w.Bruto(s.Lida);
        return;
    }
    // One escaping serves both attributes and contents here, so quotes are escaped in element text
    // too, which means the same to a parser.
    auto texto = [](const QString& v) {
        QByteArray r;
        for (char c : v.toUtf8()) {
            if (c == '&')
                r.append("&amp;");
            else if (c == '<')
                r.append("&lt;");
            else if (c == '>')
                r.append("&gt;");
            else if (c == '"')
                r.append("&quot;");
            else if (c == '\r')
                r.append("&#13;");
            else
                r.append(c);
        }
        return r;
    };
    // Writes an empty value as a self-closed element and, unlike Vazio, raises no message.
    auto elemento = [&](const char* aTag, const QString& aValor) {
        if (aValor.isEmpty()) {
            w.Bruto("<");
            w.Bruto(aTag);
            w.Bruto("/>");
            return;
        }
        w.Bruto("<");
        w.Bruto(aTag);
        w.Bruto(">");
        w.Bruto(texto(aValor));
        w.Bruto("</");
        w.Bruto(aTag);
        w.Bruto(">");
    };
    // The element declares its own default namespace, because it would otherwise inherit the one
    // of NFe.
    w.Bruto("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><CanonicalizationMethod Algorithm=\"");
    w.Bruto(texto(s.CanonicalizationMethod));
    w.Bruto("\"/><SignatureMethod Algorithm=\"");
    w.Bruto(texto(s.SignatureMethod));
    // A signed document read back keeps its reference exactly as signed (some issuers' URI differs from the Id).
    w.Bruto("\"/><Reference URI=\"");
    // A missing URI becomes the # sign followed by the Id of infNFe, the element the signature
    // refers to.
    w.Bruto(texto(s.URI.isEmpty() ? QLatin1Char('#') + aNFe.infNFe.ID : s.URI));
    w.Bruto("\"><Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
            "<Transform Algorithm=\"");
    // The first transform is fixed in the text; only the second comes from the model.
    w.Bruto(texto(s.Transform2));
    w.Bruto("\"/></Transforms><DigestMethod Algorithm=\"");
    w.Bruto(texto(s.DigestMethod));
    w.Bruto("\"/>");
    elemento("DigestValue", s.DigestValue);
    w.Bruto("</Reference></SignedInfo>");
    elemento("SignatureValue", s.SignatureValue);
    w.Bruto("<KeyInfo><X509Data>");
    elemento("X509Certificate", s.X509Certificate);
    w.Bruto("</X509Data></KeyInfo></Signature>");
}

// GerarXml calls this only when there is a protocol number. The texts go through the usual writers
// with the cleaning off, so they are only trimmed.
void GerarProtocolo(TGeradorXml& w, const TNFe& aNFe, const QString& aOffset)
{
    const TprocNFe& p = aNFe.procNFe;
    w.AbreComAtributos("protNFe");
    w.Atributo("versao", p.versao.isEmpty() ? QStringLiteral("4.00") : p.versao, true);
    w.FechaAbertura();
    w.AbreComAtributos("infProt");
    w.Atributo("Id", p.Id, false);
    w.FechaAbertura();
    w.Codigo("PR03", "tpAmb", 1, CodigoDe(p.tpAmb), "Ambiente");
    w.Texto("PR04", "verAplic", 1, 20, 1, p.verAplic, "Versão do aplicativo", false);
    w.Texto("PR05", "chNFe", 44, 44, 0, p.chNFe, "Chave de acesso", false);
    // Written directly and not through DataHora, so the element is always there: an invalid date
    // gives an empty one without a message.
    w.Bruto("<dhRecbto>");
    w.Bruto(TNFeXmlWriter::TextoDataHora(p.dhRecbto, aOffset, p.dhRecbtoMenosZero).toLatin1());
    w.Bruto("</dhRecbto>");
    w.Texto("PR07", "nProt", 15, 17, 0, p.nProt, "Número do protocolo", false);
    w.Texto("PR08", "digVal", 28, 28, 0, p.digVal, "Digest value", false);
    // Required and three digits wide, so a status of 0 is written as 000.
    w.Inteiro("PR09", "cStat", 3, 3, 1, p.cStat, "Código do status", 0);
    w.Texto("PR10", "xMotivo", 1, 255, 1, p.xMotivo, "Descrição do status", false);
    w.Inteiro("PR11", "cMsg", 1, 4, 0, p.cMsg, "Código da mensagem", 0);
    w.Texto("PR12", "xMsg", 1, 200, 0, p.xMsg, "Mensagem", false);
    w.Fecha("infProt");
    // The protocol's own signature is copied as stored, never rebuilt from values.
    if (p.Signature.startsWith("<Signature"))
        w.Bruto(p.Signature);
    w.Fecha("protNFe");
}

} // namespace

// Keeps a reference, not a copy: the model must outlive the writer, and GerarXml may change its
// key and its signature URI.
TNFeXmlWriter::TNFeXmlWriter(TNFe& aNFe)
    : fNFe(aNFe)
{
}

QString TNFeXmlWriter::OffsetUTCdaUF(const QString& aUF)
{
    // Case and outer spaces do not matter. A state that is not listed, or an empty one, gets
    // -03:00.
    const QString uf = aUF.trimmed().toUpper();
    if (uf == QLatin1String("AC"))
        return QStringLiteral("-05:00");
    if (uf == QLatin1String("AM") || uf == QLatin1String("RO") || uf == QLatin1String("RR") || uf == QLatin1String("MT")
        || uf == QLatin1String("MS"))
        return QStringLiteral("-04:00");
    return QStringLiteral("-03:00");
}

QString TNFeXmlWriter::TextoDataHora(const QDateTime& aValor, const QString& aOffsetPadrao, bool aMenosZero)
{
    if (!aValor.isValid())
        return QString();
    const QString base = QStringLiteral("yyyy-MM-ddTHH:mm:ss");
    if (aValor.timeSpec() == Qt::OffsetFromUTC || aValor.timeSpec() == Qt::UTC) {
        // a value read from a document keeps the offset it was written with
        const int seg = aValor.offsetFromUtc();
        // The sign is handled apart, so the division works on a positive number: -10800 seconds
        // give 180 minutes and the text -03:00.
        const int min = std::abs(seg) / 60;
        return aValor.toString(base) + (seg < 0 || (seg == 0 && aMenosZero) ? QLatin1Char('-') : QLatin1Char('+'))
            + QStringLiteral("%1:%2").arg(min / 60, 2, 10, QLatin1Char('0')).arg(min % 60, 2, 10, QLatin1Char('0'));
    }
    // an instant of this machine (its clock, its zone): the same instant in the zone of the offset, so that the
    // text is true whatever zone the machine runs in (a server in UTC, a desk in another state)
    return NoFuso(aValor, aOffsetPadrao).toString(base) + aOffsetPadrao;
}

QDateTime TNFeXmlWriter::NoFuso(const QDateTime& aValor, const QString& aOffset)
{
    // A value that already has an offset or is in UTC stays as it is; only a local time is
    // converted.
    if (!aValor.isValid() || aValor.timeSpec() == Qt::OffsetFromUTC || aValor.timeSpec() == Qt::UTC)
        return aValor;
    static const QRegularExpression formato(QStringLiteral("^([+-])(\\d{2}):(\\d{2})$"));
    const QRegularExpressionMatch m = formato.match(aOffset.trimmed());
    // An offset not in the form +hh:mm or -hh:mm leaves the value unconverted.
    if (!m.hasMatch())
        return aValor;
    // For -03:00 this gives -10800 seconds, so an instant of 15:00 UTC is shown as 12:00.
    const int seg
        = (m.captured(2).toInt() * 3600 + m.captured(3).toInt() * 60) * (m.captured(1) == QLatin1String("-") ? -1 : 1);
    return aValor.toOffsetFromUtc(seg);
}

// Answers true in every case; problems with the content are found in ListaDeAlertas. It replaces
// Document and may change the model, so the key must be read after the call.
bool TNFeXmlWriter::GerarXml()
{
    ListaDeAlertas.clear();
    // The key of a signed or authorized document is what the signature and the authorization cover: it is
    // written as it is (a key that disagrees with the fields is reported by TChaveNFe::ConferirChave).
    const TSignature& sig = fNFe.Signature;
    // Any one of the three values is enough to freeze the key, so even a partly filled signature
    // protects it.
    const bool comAssinaturaOuProtocolo
        = !sig.DigestValue.isEmpty() || !sig.SignatureValue.isEmpty() || !fNFe.procNFe.nProt.trimmed().isEmpty();
    // An unsigned, unauthorized document has its key calculated again at each call; a signed one
    // only when it has no Id at all.
    if (fNFe.infNFe.ID.isEmpty() || !comAssinaturaOuProtocolo)
        TChaveNFe::CalcularChave(fNFe);

    QString offset;
    switch (Opcoes.TimeZoneModo) {
    case tzManual:
        offset = Opcoes.TimeZoneManual;
        break;
    case tzSistema: {
        // The offset is taken at the moment of issue and not of writing, so a zone with daylight
        // saving gives the offset valid on that date. The same offset then serves the other local
        // times of the document.
        const QDateTime agora = fNFe.ide.dhEmi.isValid() ? fNFe.ide.dhEmi : QDateTime::currentDateTime();
        const int seg = agora.toLocalTime().offsetFromUtc();
        const int min = std::abs(seg) / 60;
        offset = (seg < 0 ? QStringLiteral("-") : QStringLiteral("+"))
            + QStringLiteral("%1:%2").arg(min / 60, 2, 10, QLatin1Char('0')).arg(min % 60, 2, 10, QLatin1Char('0'));
        break;
    }
    case tzPCN:
        offset = OffsetUTCdaUF(fNFe.emit.enderEmit.UF);
        break;
    }

    // Rules given in the options take the place of the standard ones; a null pointer selects the
    // standard.
    const TRegrasReforma& regras = Opcoes.RegrasReforma ? *Opcoes.RegrasReforma : TRegrasReforma::Padrao();
    TGeradorXml w(Opcoes, ListaDeAlertas, offset, fNFe.PresencaLida, regras);
    // Has to be ready before the first group is written, as the writers consult it while producing
    // text.
    if (!fNFe.PresencaLida)
        w.fDocumento = DocumentoReforma(fNFe, regras);
    w.Bruto("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // The protocol number alone decides the nfeProc envelope; the result is kept so that the
    // opening and the closing agree.
    const bool processada = !fNFe.procNFe.nProt.trimmed().isEmpty();
    if (processada)
        w.Bruto("<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">");
    w.Bruto("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">");
    w.AbreComAtributos("infNFe");
    w.Atributo("Id", fNFe.infNFe.ID, true);
    // Always two decimals, so version 4 is written 4.00.
    w.Atributo("versao", QString::number(fNFe.infNFe.Versao, 'f', 2), true);
    w.FechaAbertura();
    Gerar_infNFe_Conteudo(w, fNFe);
    w.Fecha("infNFe");
    // Stands between infNFe and the signature. The signature refers to the Id of infNFe, so this
    // group is outside what it covers.
    if (Preenchido(fNFe.infNFeSupl))
        Gerar_TinfNFeSupl(w, "infNFeSupl", fNFe.infNFeSupl);

    const TSignature& s = fNFe.Signature;
    // Here all three values are needed to count as signed, while the test for keeping the key is
    // satisfied by any one value.
    const bool assinada = !s.DigestValue.isEmpty() && !s.SignatureValue.isEmpty() && !s.X509Certificate.isEmpty();
    bool gerarAssinatura = false;
    switch (Opcoes.GerarTagAssinatura) {
    case taSempre:
        gerarAssinatura = true;
        break;
    case taNunca:
        break;
    case taSomenteSeAssinada:
        gerarAssinatura = assinada;
        break;
    case taSomenteParaNaoAssinada:
        // An unsigned document gets the signature structure with empty elements where values are
        // missing.
        gerarAssinatura = !assinada;
        break;
    }
    if (gerarAssinatura) {
        // Without a digest the URI is not tied to a signature and follows the Id, which may have
        // just been recalculated; with one, the URI that was signed stays. The change is made in
        // the model itself.
        if (fNFe.Signature.URI.isEmpty() || fNFe.Signature.DigestValue.isEmpty())
            fNFe.Signature.URI = QLatin1Char('#') + fNFe.infNFe.ID;
        GerarAssinatura(w, fNFe);
    }
    w.Bruto("</NFe>");
    if (processada) {
        GerarProtocolo(w, fNFe, offset);
        w.Bruto("</nfeProc>");
    }

    // Moves the buffer out, so the generator must not write after this point.
    Document = std::move(w.fSaida);
    if (Opcoes.IdentarXML) {
        // Blank nodes are dropped on parsing because libxml2 does not indent an element that
        // already has text beside its children. Network access is turned off for the parser.
        xmlDocPtr doc = xmlReadMemory(Document.constData(), static_cast<int>(Document.size()), nullptr, "UTF-8",
            XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        // If the text cannot be parsed, Document keeps the unindented form already stored.
        if (doc) {
            xmlChar* buf = nullptr;
            int tam = 0;
            xmlDocDumpFormatMemoryEnc(doc, &buf, &tam, "UTF-8", 1);
            // Copied because the buffer belongs to libxml2 and is released just below with its own
            // function.
            Document = QByteArray(reinterpret_cast<const char*>(buf), tam);
            xmlFree(buf);
            xmlFreeDoc(doc);
        }
    }
    return true;
}

// Drops the first three characters of the Id, the NFe prefix: NFe123 gives 123-nfe.xml. With an
// empty Id only the suffix is left.
QString TNFeXmlWriter::ObterNomeArquivo() const { return fNFe.infNFe.ID.mid(3) + QStringLiteral("-nfe.xml"); }
