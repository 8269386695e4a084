// Events of an authorized NF-e (cancellation, correction letter) and voiding of number ranges.

#include "TServiceNfe.h"
#include "TServiceNfeEvento.h"
#include "TSqlNfe.h"
#include "TdmNFe.h"
#include "core/EErro.h"
#include "core/TTexto.h"
#include "fiscal/ws/TWebServices.h"

namespace {

// A request the authority is sure to refuse stops here, before anything is signed or sent: the result carries
// the authority's code and reason, as if it had answered, and the message says why.
void RecusarLocalmente(TResultadoNfe& aResultado, const TRecusaLocalNfe& aRecusa, const QString& aMensagem)
{
    if (!aRecusa.IsRecusada())
        return;
    aResultado.CStat = aRecusa.CStat;
    aResultado.XMotivo = aRecusa.XMotivo;
    throw EErro(aMensagem + QStringLiteral("\r\n") + aRecusa.Detalhe);
}

} // namespace

void TdmNFe::doAutorizarCancelamento(int aNumero, int aSerie, const QString& aAmbiente, const QString& aJustificativa)
{
    fResultado = TResultadoNfe();
    doExigeEmissorAtivo();
    int cStat = 0;
    try {
        const QDateTime agora = Relogio();
        const TRecusaLocalNfe recusa = TServiceNfeEvento::doVerificaCancelamento(aNumero, aSerie, aAmbiente);
        fResultado.Situacao = recusa.Situacao;
        RecusarLocalmente(fResultado, recusa,
            QStringLiteral("ERRO AO CANCELAR NF-E: \r\nCÓDIGO: %1\r\nMOTIVO: %2")
                .arg(recusa.CStat)
                .arg(recusa.XMotivo));
        Status(QStringLiteral("Carregando XML ..."));
        doConfiguraNFe();
        doCarregarXMLNFeFromNumero(aNumero, aSerie, aAmbiente);
        TEventoNFe& eventos = FiscalNFe.EventoNFe;
        eventos.Clear();
        eventos.idLote = 1;
        TInfEvento& ev = eventos.Add().InfEvento;
        ev.CNPJ = TTexto::Digitos(cdsEmissor.FieldByName(QStringLiteral("CNPJ")).AsString());
        ev.dhEvento = agora;
        ev.tpEvento = teCancelamento;
        ev.chNFe = fNotaF->NFe.procNFe.chNFe.isEmpty() ? fNotaF->NFe.infNFe.ID.mid(3) : fNotaF->NFe.procNFe.chNFe;
        ev.detEvento.nProt = fNotaF->NFe.procNFe.nProt;
        ev.detEvento.xJust = aJustificativa;
        ev.nSeqEvento = 1;
        Status(QStringLiteral("Enviando evento de Cancelamento ..."));
        FiscalNFe.EnviarEvento(1);
        const TRetInfEvento& ret = FiscalNFe.EventoNFe.Evento[0].RetInfEvento;
        cStat = ret.cStat;
        fResultado.CStat = ret.cStat;
        fResultado.XMotivo = ret.xMotivo;
        fResultado.Protocolo = ret.nProt;
        fResultado.Chave = ev.chNFe;
        if (cStat != 135 && cStat != 151 && cStat != 155)
            throw EErro(
                QStringLiteral("ERRO AO CANCELAR NF-E: \r\nCÓDIGO: %1\r\nMOTIVO: %2").arg(cStat).arg(ret.xMotivo));
        Status(QStringLiteral("Gravando Dados do Cancelamento ..."));
        // The status and the event row go together: one committed transaction.
        TTransacao transacao;
        TServiceNfe::doGravaCancelamento(aNumero, aSerie, aAmbiente);
        TServiceNfeEvento::doGravaEvento(aNumero, aSerie, ret.XML, aJustificativa, ret.xMotivo, ret.cStat, ret.nProt,
            ret.dhRegEvento, agora, 1, QStringLiteral("Cancelamento"), QStringLiteral("CANC"), aAmbiente);
        transacao.Confirmar();
        fResultado.Situacao = QStringLiteral("C");
        fResultado.Sucesso = true;
    } catch (const std::exception& e) {
        FecharStatus();
        throw EErro(QStringLiteral("[CANCELAMENTO NF-E]\r\n") + MensagemDe(e));
    }
    FecharStatus();
    if (cStat == 135)
        Mensagem(
            TTipoAvisoNfe::taSucesso, QStringLiteral("AVISO"), QStringLiteral("CANCELAMENTO ENVIADO COM SUCESSO !"));
    else
        Mensagem(TTipoAvisoNfe::taInformacao, QStringLiteral("ATENÇÃO !"),
            QStringLiteral(
                "O PRAZO DE CANCELAMENTO DA SEFAZ ESTADUAL FOI ULTRAPASSADO.\r\n\r\nPORÉM A SEFAZ DEVOLVEU O "
                "PROTOCOLO DE CANCELAMENTO."));
}

void TdmNFe::doAutorizarCartaCorrecao(int aNumero, int aSerie, const QString& aAmbiente, const QString& aJustificativa)
{
    fResultado = TResultadoNfe();
    doExigeEmissorAtivo();
    try {
        const QDateTime agora = Relogio();
        const TRecusaLocalNfe recusa = TServiceNfeEvento::doVerificaCartaCorrecao(aNumero, aSerie, aAmbiente);
        fResultado.Situacao = recusa.Situacao;
        RecusarLocalmente(
            fResultado, recusa, QStringLiteral("CÓDIGO:%1\r\nMOTIVO: %2").arg(recusa.CStat).arg(recusa.XMotivo));
        const int sequencia = TServiceNfeEvento::doCapturaUltimaSequencia(aNumero, aSerie, aAmbiente) + 1;
        doConfiguraNFe();
        doCarregarXMLNFeFromNumero(aNumero, aSerie, aAmbiente);
        TEventoNFe& eventos = FiscalNFe.EventoNFe;
        eventos.Clear();
        eventos.idLote = 1;
        TInfEvento& ev = eventos.Add().InfEvento;
        ev.CNPJ = TTexto::Digitos(cdsEmissor.FieldByName(QStringLiteral("CNPJ")).AsString());
        ev.dhEvento = agora;
        ev.tpEvento = teCCe;
        ev.chNFe = fNotaF->NFe.procNFe.chNFe.isEmpty() ? fNotaF->NFe.infNFe.ID.mid(3) : fNotaF->NFe.procNFe.chNFe;
        ev.nSeqEvento = sequencia;
        ev.detEvento.xCorrecao = aJustificativa;
        ev.detEvento.SetxCondUso(QString());
        Status(QStringLiteral("Enviando Carta de Correção ..."));
        FiscalNFe.EnviarEvento(1);
        const TRetInfEvento& ret = FiscalNFe.EventoNFe.Evento[0].RetInfEvento;
        fResultado.CStat = ret.cStat;
        fResultado.XMotivo = ret.xMotivo;
        fResultado.Protocolo = ret.nProt;
        fResultado.Chave = ev.chNFe;
        if (ret.cStat != 135)
            throw EErro(QStringLiteral("CÓDIGO:%1\r\nMOTIVO: %2").arg(ret.cStat).arg(ret.xMotivo));
        TServiceNfeEvento::doGravaEvento(aNumero, aSerie, ret.XML, aJustificativa, ret.xMotivo, ret.cStat, ret.nProt,
            ret.dhRegEvento, agora, sequencia, QStringLiteral("Carta de Correção"), QStringLiteral("CCE"), aAmbiente);
        fResultado.Situacao = QStringLiteral("E");
        fResultado.Sucesso = true;
    } catch (const std::exception& e) {
        FecharStatus();
        throw EErro(QStringLiteral("[CARTA DE CORREÇÃO NF-E]\r\n") + MensagemDe(e));
    }
    FecharStatus();
    Mensagem(TTipoAvisoNfe::taSucesso, QStringLiteral("AVISO"), QStringLiteral("CORREÇÃO ENVIADA COM SUCESSO !"));
}

void TdmNFe::doAutorizarInutilizacao(
    int aSerie, int aAno, const QString& aJustificativa, const QString& aAmbiente, int aNumeroFinal, int aNumeroInicial)
{
    fResultado = TResultadoNfe();
    doExigeEmissorAtivo();
    try {
        if (aNumeroInicial <= 0 || aNumeroFinal < aNumeroInicial)
            throw EErro(QStringLiteral("Faixa de numeração inválida: %1 a %2").arg(aNumeroInicial).arg(aNumeroFinal));
        const TRecusaLocalNfe recusa
            = TServiceNfeInutilizacao::doVerificaFaixa(aSerie, aAmbiente, aNumeroInicial, aNumeroFinal);
        RecusarLocalmente(
            fResultado, recusa, QStringLiteral("CÓDIGO: %1\r\nMOTIVO: %2").arg(recusa.CStat).arg(recusa.XMotivo));
        doConfiguraNFe();
        auto& ws = FiscalNFe.WebServices();
        try {
            ws.Inutiliza(TTexto::Digitos(cdsEmissor.FieldByName(QStringLiteral("CNPJ")).AsString()), aJustificativa,
                aAno, 55, aSerie, aNumeroInicial, aNumeroFinal);
        } catch (const std::exception& e) {
            if (ws.Inutilizacao.cStat == 0)
                throw;
        }
        const auto& r = ws.Inutilizacao;
        fResultado.CStat = r.cStat;
        fResultado.XMotivo = r.xMotivo;
        fResultado.Protocolo = r.Protocolo;
        if (r.cStat != 102)
            throw EErro(QStringLiteral("CÓDIGO: %1\r\nMOTIVO: %2").arg(r.cStat).arg(r.xMotivo));
        TServiceNfeInutilizacao::doGravarInutilizacao(aAno, aNumeroInicial, r.XML_ProcInutNFe, r.dhRecbto, r.Protocolo,
            aJustificativa, aAmbiente, aSerie, aNumeroFinal);
        fResultado.Sucesso = true;
    } catch (const std::exception& e) {
        FecharStatus();
        throw EErro(QStringLiteral("[INUTILIZAÇÃO NF-E]\r\n") + MensagemDe(e));
    }
    FecharStatus();
    Mensagem(TTipoAvisoNfe::taSucesso, QStringLiteral("AVISO"), QStringLiteral("INUTILIZAÇÃO ENVIADA COM SUCESSO !"));
}
