/*
 * Sends a batch of events, each signed on its own, and pairs the authority's answers with the
 * caller's events. DefinirDadosMsg generates the XML from a working copy, signs and validates it,
 * and keeps the signed pieces in fEventosAssinados. TratarResposta later takes those pieces by
 * position to build the procEventoNFe documents, so the event list must not be reordered between
 * the two steps. The first event decides the environment of the whole batch and, outside SVC
 * contingency, the state of the address.
 */
#include "TNFeEnvEvento.h"

#include "TCodigosUF.h"
#include "TConfiguracoesNFe.h"
#include "TRetornoWS.h"
#include "TXmlSoap.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/xml/TNFeXmlWriter.h"

#include <QDir>
#include <QFile>

// Emptying fEventosAssinados matters before each build: DefinirDadosMsg appends to it and uses its
// size as the index of the event being signed. The caller's events and idLote stay.
void TNFeEnvEvento::Clear()
{
    TDFeWebService::Clear();
    cStat = 0;
    xMotivo.clear();
    fEventosAssinados.clear();
}

QString TNFeEnvEvento::UFServico() const
{
    const auto forma = fContexto.Configuracoes.Geral.FormaEmissao;
    if (forma == teSVCAN || forma == teSVCRS || fEventos.Evento.isEmpty())
        return TDFeWebService::UFServico();
    // The state comes from the key of the first event, so a batch should hold keys of one state.
    // An unknown code falls back to the base class's choice.
    const QString uf = TCodigosUF::Sigla(fEventos.Evento.first().InfEvento.chNFe.left(2).toInt());
    return uf.isEmpty() ? TDFeWebService::UFServico() : uf;
}

// Follows the event's own tpAmb instead of the configuration, so that address and message agree.
// The configuration decides only for an empty list.
bool TNFeEnvEvento::AmbienteProducao() const
{
    if (fEventos.Evento.isEmpty())
        return TDFeWebService::AmbienteProducao();
    return fEventos.Evento.first().InfEvento.tpAmb == taProducao;
}

void TNFeEnvEvento::DefinirDadosMsg()
{
    auto& origem = fEventos;
    // The batch is built in a copy so that the adjusted fields below, such as the version and
    // cOrgao, do not change the caller's events.
    TEventoNFe ev;
    ev.idLote = idLote;
    ev.Versao = VersaoServico;
    for (const TItemEvento& it : origem.Evento) {
        TItemEvento& n = ev.Add();
        n.InfEvento = it.InfEvento;
        // One batch goes to one address, so each event takes the environment of the first, the
        // same one AmbienteProducao uses.
        n.InfEvento.tpAmb = origem.Evento.first().InfEvento.tpAmb;
        n.InfEvento.cOrgao = it.InfEvento.cOrgaoEfetivo();
        n.InfEvento.versaoEvento = VersaoServico;
        if (n.InfEvento.tpEvento == teCCe && n.InfEvento.detEvento.xCondUso.isEmpty())
            n.InfEvento.detEvento.SetxCondUso(QString());
    }
    const auto& geral = fContexto.Configuracoes.Geral;
    ev.Opcoes.RetirarAcentos = geral.RetirarAcentos;
    ev.Opcoes.RetirarEspacos = geral.RetirarEspacos;
    ev.Opcoes.QuebraLinha = fContexto.Configuracoes.WebServices.QuebradeLinha;
    ev.GerarXml();

    // Each event is signed on its own; the batch head and tail stay as generated.
    const QString& xml = ev.XmlEnvio;
    const qsizetype inicio = xml.indexOf(QStringLiteral("<evento "));
    QString texto = xml.left(inicio);
    qsizetype pos = inicio;
    while (pos >= 0 && pos < xml.size()) {
        const qsizetype fim = xml.indexOf(QStringLiteral("</evento>"), pos);
        if (fim < 0)
            break;
        // The 9 is the length of "</evento>". With pos 100 and fim 500 the piece takes 409
        // characters, 100 to 508, closing tag included.
        const QString peca = xml.mid(pos, fim + 9 - pos);
        // The author (the event's CNPJ, else the key's) must be the certificate's company.
        const TInfEvento* inf
            = fEventosAssinados.size() < ev.Evento.size() ? &ev.Evento[fEventosAssinados.size()].InfEvento : nullptr;
        // The key starts with the state (2 digits) and the year and month (4), so the 14
        // characters from index 6 are the issuer's CNPJ.
        const QString autor = !inf ? QString() : !inf->CNPJ.isEmpty() ? inf->CNPJ : inf->chNFe.mid(6, 14);
        const QString assinado = TXmlSoap::SemDeclaracao(fContexto.Assinar(peca, QStringLiteral("evento"),
            QStringLiteral("infEvento"), QStringLiteral("Falha ao assinar o Envio de Evento "), autor));
        // Kept exactly as signed, since TratarResposta needs the same text for the procEventoNFe.
        fEventosAssinados << assinado;
        texto += assinado;
        pos = xml.indexOf(QStringLiteral("<evento "), fim);
    }
    texto += QStringLiteral("</envEvento>");

    try {
        fContexto.ValidarSchema(texto, QStringLiteral("envEvento_v%1.xsd").arg(VersaoServico), QString());
    } catch (const EErro& e) {
        throw EFiscalNFe(QStringLiteral("Falha na validação da Mensagem do Evento: ") + e.Mensagem());
    }
    // Besides the batch schema, the detail of each event is checked against the schema of its
    // type. A type with no schema stops the call before anything is sent.
    for (int i = 0; i < ev.Evento.size(); ++i) {
        const QString schema = TDadosTipoEvento::SchemaDetalhe(ev.Evento[i].InfEvento.tpEvento);
        if (schema.isEmpty())
            throw EFiscalNFe(
                QStringLiteral("Falha na validação da Mensagem do Evento: Schema do Evento não foi definido"));
        const QString det = TXmlSoap::TrechoElemento(fEventosAssinados.value(i), QStringLiteral("detEvento"));
        const qsizetype abre = det.indexOf(QLatin1Char('>'));
        // Cuts out what lies between the tags; 12 is the length of "</detEvento>". For <detEvento
        // versao="1.00">X</detEvento>, abre is 24 and the size 38, so the length is 38 - 24 - 1 -
        // 12 = 1, the X.
        const QString conteudo = det.mid(abre + 1, det.size() - abre - 1 - 12);
        // The opening tag is written anew because the fragment is validated alone and must declare
        // the NF-e namespace itself.
        const QString envolto = QStringLiteral("<detEvento versao=\"") + VersaoServico + QStringLiteral("\" xmlns=\"")
            + QLatin1String(TNFeXmlWriter::NamespaceNFe) + QStringLiteral("\">") + conteudo
            + QStringLiteral("</detEvento>");
        try {
            fContexto.ValidarSchema(
                envolto, schema + QStringLiteral("_v") + VersaoServico + QStringLiteral(".xsd"), QString());
        } catch (const EErro& e) {
            throw EFiscalNFe(QStringLiteral("Falha na validação dos dados do Evento: ") + e.Mensagem());
        }
    }
    // Hands the generated Ids back to the caller's events; TratarResposta names the files after
    // them. It comes after the validations, so a failed build leaves those events unchanged.
    for (int i = 0; i < ev.Evento.size() && i < origem.Evento.size(); ++i)
        origem.Evento[i].InfEvento.Id = ev.Evento[i].InfEvento.Id;
    DadosMsg = texto;
}

bool TNFeEnvEvento::TratarResposta()
{
    EventoRetorno = TRetEventoNFe();
    EventoRetorno.XmlRetorno = RetWS;
    if (!EventoRetorno.LerXml())
        throw EFiscalNFe(
            QStringLiteral("Erro ao obter resposta do webservice.\r\n") + RetornoWS, TTipoErro::teRespostaInvalida);
    cStat = EventoRetorno.cStat;
    xMotivo = EventoRetorno.xMotivo;
    tpAmb = EventoRetorno.tpAmb;
    Msg = xMotivo;
    // 128 speaks only for the batch. With any other code no event is touched; with 128 the result
    // is true even if single events were refused, so callers must look at each RetInfEvento.
    if (cStat != 128)
        return false;

    auto& itens = fEventos.Evento;
    const QString ns = QLatin1String(TNFeXmlWriter::NamespaceNFe);
    // Answers are matched by key and each is used once, so the answers may come in another order.
    // Events A, A, B with answers B, A, A take answers 1, 2 and 0.
    QList<bool> usados(EventoRetorno.retEvento.size(), false);
    for (int i = 0; i < itens.size(); ++i) {
        TItemEvento& item = itens[i];
        int achado = -1;
        for (int j = 0; j < EventoRetorno.retEvento.size(); ++j)
            if (!usados[j] && EventoRetorno.retEvento[j].chNFe == item.InfEvento.chNFe) {
                achado = j;
                break;
            }
        // An event without an answer keeps the RetInfEvento it had.
        if (achado < 0)
            continue;
        usados[achado] = true;
        TRetInfEvento& ret = EventoRetorno.retEvento[achado];
        item.RetInfEvento = ret;
        // Only these statuses yield a procEventoNFe; for the others the item keeps the answer as
        // read.
        if (ret.cStat == 135 || ret.cStat == 136 || ret.cStat == 155) {
            const QString assinado = fEventosAssinados.value(i);
            // infEvento and Signature are copied from the text that was sent, because the
            // signature holds only for that exact content. Generating them again could break it.
            const QString proc = QStringLiteral("<procEventoNFe versao=\"") + VersaoServico
                + QStringLiteral("\" xmlns=\"") + ns + QStringLiteral("\"><evento versao=\"") + VersaoServico
                + QStringLiteral("\">") + TXmlSoap::TrechoElemento(assinado, QStringLiteral("infEvento"))
                + TXmlSoap::TrechoElemento(assinado, QStringLiteral("Signature"))
                + QStringLiteral("</evento><retEvento versao=\"") + VersaoServico + QStringLiteral("\">") + ret.XML
                + QStringLiteral("</retEvento></procEventoNFe>");
            const QString xml = TXmlSoap::DECLARACAO_UTF8 + proc;
            const auto& arq = fContexto.Configuracoes.Arquivos;
            if (arq.SalvarEvento) {
                QString cnpj = item.InfEvento.CNPJ;
                if (cnpj.isEmpty())
                    cnpj = fContexto.CNPJCertificado();
                QString digitos;
                // Only the digits of the Id go into the file name, so an "ID" prefix drops out.
                for (QChar c : item.InfEvento.Id)
                    if (c.isDigit())
                        digitos += c;
                const QString nome
                    = arq.GetPathEvento(item.InfEvento.tpEvento, cnpj) + digitos + QStringLiteral("-procEventoNFe.xml");
                QFile f(nome);
                if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    throw EFiscalNFe(QStringLiteral("Não foi possível gravar o arquivo: ") + nome);
                f.write(xml.toUtf8());
                ret.NomeArquivo = nome;
            }
            // ret refers into EventoRetorno, so the full document replaces the bare answer there,
            // after proc has already used it. The item was copied earlier and must be assigned
            // again to get the XML and the file name.
            ret.XML = xml;
            item.RetInfEvento = ret;
        }
    }
    return true;
}

QString TNFeEnvEvento::GerarMsgLog() const
{
    QString t = QStringLiteral("Versão Layout: %1\r\nAmbiente: %2\r\nVersão Aplicativo: %3\r\nStatus Código: %4\r\n"
                               "Status Descrição: %5\r\nLote: %6")
                    .arg(EventoRetorno.versao, QLatin1String(CodigoDe(EventoRetorno.tpAmb)), EventoRetorno.verAplic,
                        QString::number(cStat), xMotivo, QString::number(idLote));
    // Each event gets its own line, since the batch status above does not tell which events were
    // accepted.
    for (const auto& r : EventoRetorno.retEvento)
        t += QStringLiteral("\r\nEvento %1 %2: %3 - %4").arg(r.chNFe, r.nProt, QString::number(r.cStat), r.xMotivo);
    return t;
}
