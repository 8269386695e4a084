#include "TEventoNFe.h"

#include "core/TTexto.h"
#include "fiscal/ssl/TValidadorDocumento.h"
#include "fiscal/ws/TCodigosUF.h"
#include "fiscal/xml/TChaveNFe.h"

#include <QFile>
#include <QRegularExpression>

const QString TDetEvento::CONDICOES_USO_CCE = QStringLiteral(
    "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de dezembro de 1970 "
    "e pode ser utilizada para regularizacao de erro ocorrido na emissao de documento fiscal, desde que o erro nao "
    "esteja relacionado com: I - as variaveis que determinam o valor do imposto tais como: base de calculo, "
    "aliquota, diferenca de preco, quantidade, valor da operacao ou da prestacao; II - a correcao de dados "
    "cadastrais que implique mudanca do remetente ou do destinatario; III - a data de emissao ou de saida.");

namespace {

QString SemAcentos(const QString& aTexto)
{
    const QString d = aTexto.normalized(QString::NormalizationForm_D);
    QString r;
    r.reserve(d.size());
    for (QChar c : d)
        if (c.category() != QChar::Mark_NonSpacing)
            r += c;
    return r;
}

// Texts of the event: accents, repeated spaces and line breaks treated by the writer options.
QString Limpar(const QString& aTexto, const TNFeXmlWriterOpcoes& aOpcoes)
{
    QString t = aTexto;
    t.replace(QStringLiteral("\r\n"), aOpcoes.QuebraLinha);
    t.replace(QLatin1Char('\n'), aOpcoes.QuebraLinha);
    t.replace(QLatin1Char('\r'), aOpcoes.QuebraLinha);
    if (aOpcoes.RetirarAcentos)
        t = SemAcentos(t);
    if (aOpcoes.RetirarEspacos) {
        static const QRegularExpression espacos(QStringLiteral(" {2,}"));
        t.replace(espacos, QStringLiteral(" "));
    }
    return t.trimmed();
}

QString Esc(const QString& aTexto) { return aTexto.toHtmlEscaped(); }

} // namespace

int TInfEvento::cOrgaoEfetivo() const { return cOrgao != 0 ? cOrgao : chNFe.left(2).toInt(); }

TItemEvento& TEventoNFe::Add()
{
    Evento.append(TItemEvento());
    return Evento.last();
}

void TEventoNFe::Clear()
{
    Evento.clear();
    XmlEnvio.clear();
    Alertas.clear();
    idLote = 0;
}

QString TEventoNFe::GerarId(TTipoEventoNFe aTipo, const QString& aChave, int aSeq)
{
    return QStringLiteral("ID") + TDadosTipoEvento::Codigo(aTipo) + TTexto::DigitosELetras(aChave)
        + QStringLiteral("%1").arg(aSeq, 2, 10, QLatin1Char('0'));
}

bool TEventoNFe::GerarXml()
{
    Alertas.clear();
    const QString ns = QLatin1String(TNFeXmlWriter::NamespaceNFe);
    auto alerta = [&](const QString& aTag, const QString& aMsg) { Alertas << aTag + QStringLiteral(": ") + aMsg; };
    auto tamanho = [&](const QString& aTag, const QString& aValor, int aMin, int aMax) {
        if (aValor.size() < aMin || aValor.size() > aMax)
            alerta(aTag,
                QStringLiteral("Tamanho inválido (%1 a %2 caracteres). Informado: %3")
                    .arg(aMin)
                    .arg(aMax)
                    .arg(aValor.size()));
    };
    const QString versao = Versao.isEmpty() ? QStringLiteral("1.00") : Versao;
    QString x
        = QStringLiteral("<envEvento xmlns=\"") + ns + QStringLiteral("\" versao=\"") + versao + QStringLiteral("\">");
    const QString lote = QString::number(idLote);
    if (idLote <= 0 || lote.size() > 15)
        alerta(QStringLiteral("idLote"), QStringLiteral("Conteúdo inválido"));
    x += QStringLiteral("<idLote>") + lote + QStringLiteral("</idLote>");
    if (Evento.size() > MAXIMO_EVENTOS)
        Alertas << QStringLiteral("Número de ocorrências maior que o máximo permitido - Máximo ")
                + QString::number(MAXIMO_EVENTOS);

    for (TItemEvento& item : Evento) {
        TInfEvento& e = item.InfEvento;
        const int seq = e.nSeqEvento <= 0 ? 1 : e.nSeqEvento;
        const QString chave = TTexto::DigitosELetras(e.chNFe);
        e.Id = GerarId(e.tpEvento, chave, seq);
        if (e.Id.size() < 54)
            alerta(QStringLiteral("Id"), QStringLiteral("ID de Evento inválido"));
        x += QStringLiteral("<evento xmlns=\"") + ns + QStringLiteral("\" versao=\"") + versao
            + QStringLiteral("\"><infEvento Id=\"") + e.Id + QStringLiteral("\">");
        x += QStringLiteral("<cOrgao>") + QString::number(e.cOrgaoEfetivo()) + QStringLiteral("</cOrgao>");
        x += QStringLiteral("<tpAmb>") + QLatin1String(CodigoDe(e.tpAmb)) + QStringLiteral("</tpAmb>");

        // Author: the CNPJ given, else the key's; a key of series 910-969 is issued by a person (CPF).
        const int serie = chave.mid(22, 3).toInt();
        const bool serieCPF = serie >= 910 && serie <= 969;
        QString autor = TTexto::DigitosELetras(e.CNPJ);
        if (autor.isEmpty())
            autor = serieCPF ? chave.mid(9, 11) : chave.mid(6, 14);
        else if (autor.size() == 14 && serieCPF && !TDadosTipoEvento::IsManifestacaoDestinatario(e.tpEvento))
            autor = autor.mid(3);
        if (autor.size() == 14) {
            if (!TValidadorDocumento::IsCNPJValido(autor))
                alerta(QStringLiteral("CNPJ"), QStringLiteral("Conteúdo inválido"));
            x += QStringLiteral("<CNPJ>") + autor + QStringLiteral("</CNPJ>");
        } else {
            if (autor.size() != 11 || !TValidadorDocumento::IsCPFValido(autor))
                alerta(QStringLiteral("CPF"), QStringLiteral("Conteúdo inválido"));
            x += QStringLiteral("<CPF>") + autor + QStringLiteral("</CPF>");
        }
        if (chave.size() != 44 || !TChaveNFe::IsChaveValida(chave))
            alerta(QStringLiteral("chNFe"), QStringLiteral("Chave de NF-e inválida"));
        x += QStringLiteral("<chNFe>") + chave + QStringLiteral("</chNFe>");
        const QDateTime quando = e.dhEvento.isValid() ? e.dhEvento : QDateTime::currentDateTime();
        x += QStringLiteral("<dhEvento>")
            + TNFeXmlWriter::TextoDataHora(quando, TNFeXmlWriter::OffsetUTCdaUF(TCodigosUF::Sigla(e.cOrgaoEfetivo())))
            + QStringLiteral("</dhEvento>");
        x += QStringLiteral("<tpEvento>") + TDadosTipoEvento::Codigo(e.tpEvento) + QStringLiteral("</tpEvento>");
        x += QStringLiteral("<nSeqEvento>") + QString::number(seq) + QStringLiteral("</nSeqEvento>");
        x += QStringLiteral("<verEvento>") + versao + QStringLiteral("</verEvento>");
        x += QStringLiteral("<detEvento versao=\"") + versao + QStringLiteral("\">");
        const QString desc = TDadosTipoEvento::Descricao(e.tpEvento);
        e.detEvento.descEvento = desc;
        x += QStringLiteral("<descEvento>") + Esc(desc) + QStringLiteral("</descEvento>");
        if (e.tpEvento == teCancelamento) {
            const QString nProt = e.detEvento.nProt.trimmed();
            const QString just = Limpar(e.detEvento.xJust, Opcoes);
            tamanho(QStringLiteral("nProt"), nProt, 15, 17);
            tamanho(QStringLiteral("xJust"), just, 15, 255);
            x += QStringLiteral("<nProt>") + Esc(nProt) + QStringLiteral("</nProt><xJust>") + Esc(just)
                + QStringLiteral("</xJust>");
        } else if (e.tpEvento == teCCe) {
            const QString corr = Limpar(e.detEvento.xCorrecao, Opcoes);
            const QString cond
                = e.detEvento.xCondUso.isEmpty() ? TDetEvento::CONDICOES_USO_CCE : Limpar(e.detEvento.xCondUso, Opcoes);
            tamanho(QStringLiteral("xCorrecao"), corr, 15, 1000);
            tamanho(QStringLiteral("xCondUso"), cond, 1, 5000);
            x += QStringLiteral("<xCorrecao>") + Esc(corr) + QStringLiteral("</xCorrecao><xCondUso>") + Esc(cond)
                + QStringLiteral("</xCondUso>");
        }
        x += QStringLiteral("</detEvento></infEvento>");
        if (!item.signature.URI.isEmpty()) {
            const auto& s = item.signature;
            x += QStringLiteral("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
                                "<CanonicalizationMethod Algorithm=\"%1\"/><SignatureMethod Algorithm=\"%2\"/>"
                                "<Reference URI=\"%3\"><Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/"
                                "xmldsig#enveloped-signature\"/><Transform Algorithm=\"%4\"/></Transforms>"
                                "<DigestMethod Algorithm=\"%5\"/><DigestValue>%6</DigestValue></Reference>"
                                "</SignedInfo><SignatureValue>%7</SignatureValue><KeyInfo><X509Data>"
                                "<X509Certificate>%8</X509Certificate></X509Data></KeyInfo></Signature>")
                     .arg(s.CanonicalizationMethod, s.SignatureMethod, s.URI, s.Transform2, s.DigestMethod,
                         s.DigestValue, s.SignatureValue, s.X509Certificate);
        }
        x += QStringLiteral("</evento>");
    }
    x += QStringLiteral("</envEvento>");
    XmlEnvio = x;
    return true;
}

bool TEventoNFe::LerXMLFromString(const QString& aXml)
{
    TRetEventoNFe ret;
    ret.XmlRetorno = aXml;
    if (!ret.LerXml())
        return false;
    TItemEvento item;
    if (ret.TemInfEvento && ret.InfEvento) {
        item.InfEvento = *ret.InfEvento;
        if (item.InfEvento.tpEvento == teCCe && item.InfEvento.detEvento.xCondUso.isEmpty())
            item.InfEvento.detEvento.SetxCondUso(QString());
    }
    item.signature = ret.signature;
    if (!ret.retEvento.isEmpty())
        item.RetInfEvento = ret.retEvento.first();
    item.XML = aXml;
    Evento.append(item);
    return true;
}

bool TEventoNFe::LerXML(const QString& aArquivo)
{
    QFile f(aArquivo);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return LerXMLFromString(QString::fromUtf8(f.readAll()));
}
