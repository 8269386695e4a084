// Authorization of an NF-e: signature, validation, the sending and the handling of each outcome.

#include "TServiceNfe.h"
#include "TSituacaoNfe.h"
#include "TSqlNfe.h"
#include "TdmNFe.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "data/TCampos.h"

namespace {

// Pads with zeros to at least five digits and never cuts: 42 gives "00042", 123456 stays "123456".
QString Numero5(qint64 aNumero) { return QStringLiteral("%1").arg(aNumero, 5, 10, QLatin1Char('0')); }

const QString kTextoTimeout
    = QStringLiteral("POSSIVELMENTE OS SERVIDORES DA SEFAZ ESTÃO SOBRECARREGADOS\r\n\r\nAGUARDE ALGUNS MINUTOS E "
                     "CONSULTE O STATUS DESSA NF-E\r\n\r\nCLIQUE NO BOTÃO \"AUTORIZAR\" OU \"OUTRAS AÇÕES > Consultar "
                     "NF-e na SEFAZ\"");

} // namespace

// ------------------------------------------------------------------------------------------------------------
// Signature, validation, sending

void TdmNFe::doAssinaValidaPreenchimentoNFe()
{
    // Leaves the document in fNotaF generated, signed and validated, ready for doAutorizarNFe. Any
    // failure on the way becomes one EErro with the same heading, so the caller need not know
    // which of the three steps broke.
    try {
        if (!fNotaF)
            throw EErro(QStringLiteral("Nenhuma NF-e preenchida"));
        // The order matters: the signature covers the generated XML, so generating again
        // afterwards would drop it, and the schema of an NF-e requires the Signature element, so
        // validation must come after signing.
        fNotaF->GerarXML();
        FiscalNFe.AssinarNFe(*fNotaF);
        fNotaF->Validar();
    } catch (const std::exception& e) {
        // The validator's own text is preferred over the exception's when there is one. The null
        // test comes first because the "Nenhuma NF-e preenchida" error also lands here, with no
        // document to ask.
        const QString texto = fNotaF && !fNotaF->ErroValidacao.isEmpty() ? fNotaF->ErroValidacao : MensagemDe(e);
        throw EErro(QStringLiteral("[VALIDAÇÃO NF-E]\r\n") + texto);
    }
}

void TdmNFe::doValidarRegraNegocio()
{
    // Expects fNotaF to be set, which holds when doAssinaValidaPreenchimentoNFe has just passed.
    // Here a failure is a false return with its text in ErroRegrasdeNegocios, turned into an EErro
    // so that it stops the preparation like a schema error does.
    if (!fNotaF->ValidarRegrasdeNegocios())
        throw EErro(QStringLiteral("[VALIDAÇÃO REGRAS DE NEGÓCIO NF-E]\r\n") + fNotaF->ErroRegrasdeNegocios);
}

// Environment letter of the NF-e itself. Storing by this letter, and not by the emitter's current
// setting, keeps the update on the row that was loaded.
QString TdmNFe::AmbienteCabecalho() const { return TCampos::Texto(cdsCabecalho, QStringLiteral("AMBIENTE")); }

void TdmNFe::doPreparaAutorizaNFe(int aNumero, int aSerie, const QString& aAmbiente, const QString& aCodigoCliente)
{
    // Cleared before anything can throw, so a refused request does not leave the host reading the
    // outcome of the previous NF-e.
    fResultado = TResultadoNfe();
    doExigeEmissorAtivo();
    // An NF-e whose outcome is unknown is settled, never sent again: the authority may hold it already.
    TClientDataSet atual;
    // The row is read afresh from the database into a local dataset, so the choice between
    // querying and sending rests on the stored letter and not on what the cds members hold from an
    // earlier action.
    TServiceNfe::doConsultarNfe(aNumero, aSerie, atual, aAmbiente);
    if (atual.IsEmpty())
        throw EErro(QStringLiteral("[CARREGAR DADOS DA NF-E]\r\nDADOS DA NF-E ") + Numero5(aNumero)
            + QStringLiteral(" NÃO ENCONTRADOS !"));
    const TStatusNfe status = TSituacaoNfe::doStatusNfe(TCampos::Texto(atual, QStringLiteral("SITUACAO")));
    if (TSituacaoNfe::IsAguardaConsulta(status)) {
        doConsultaNFeTimeout(aNumero, aSerie, aAmbiente);
        return;
    }
    // Only A goes on from here, so an NF-e already in E or D cannot be signed and sent a second
    // time.
    if (status != TStatusNfe::tnfEmDigitacao)
        throw EErro(QStringLiteral("%1 está %2: só uma NF-e em DIGITAÇÃO pode ser autorizada !")
                        .arg(TSqlNfe::doIdentificacao(aNumero, aSerie), TSituacaoNfe::doLegenda(status)));
    // Each step uses what the earlier ones left: emitter and NF-e data, then the configured
    // component, then the filled document that is signed and checked. Nothing has been marked as
    // sent yet, so an error in here leaves the stored letter as it was; the catch only closes the
    // status window and passes the error on.
    try {
        Status(QStringLiteral("Carregando Dados Emissor ..."));
        doCarregaEmissor();
        Status(QStringLiteral("Carregando Dados ..."));
        doCarregaDadosPreenchimentoNFe(aNumero, aSerie, aAmbiente, aCodigoCliente);
        Status(QStringLiteral("Configurando Componente ..."));
        doConfiguraNFe();
        Status(QStringLiteral("Preenchendo Dados ..."));
        doPreencherDadosNFe();
        Status(QStringLiteral("Validando Schemas e Assinando NF-e ..."));
        doAssinaValidaPreenchimentoNFe();
        Status(QStringLiteral("Validando Regras de Negócio ..."));
        doValidarRegraNegocio();
        Status(QStringLiteral("Iniciando Envio ..."));
    } catch (...) {
        FecharStatus();
        throw;
    }
    // Kept outside the try because doAutorizarNFe closes the status window itself, on failure as
    // well as before its dialogs.
    doAutorizarNFe();
}

TTratamentoErroNfe TdmNFe::doClassificarErro(TTipoErro aTipo, int aCodigo, QString* aErroSefaz)
{
    using T = TTratamentoErroNfe;
    // Works from kind and code alone and touches no state, so it can be called more than once for
    // the same error. The meaning of aCodigo depends on aTipo: 500 is an HTTP status under
    // teRespostaHttp, but would be a cStat under teRespostaAutoridade and end up as tteGenerico.
    switch (aTipo) {
    case TTipoErro::teTempoEsgotado:
        return T::tteTimeout;
    case TTipoErro::teConexaoFalhou:
        return T::tteNaoEnviada;
    case TTipoErro::teRespostaHttp:
        return aCodigo == 500 ? T::tteInternoSefaz : T::tteGenerico;
    case TTipoErro::teRespostaInvalida:
        // The phrase is optional: doAutorizarNFe first classifies without it, to decide on the
        // contingency offer, and asks for it only when it is about to choose the handler.
        if (aErroSefaz)
            *aErroSefaz = QStringLiteral("ERRO AO OBTER");
        return T::tteGenericoSefaz;
    case TTipoErro::teRespostaAutoridade:
        // Codes with a handler of their own. Any other cStat, such as 225, is tteGenerico, and the
        // caller then decides by its value whether the document was refused.
        switch (aCodigo) {
        case 105: // lote em processamento
            return T::tteEmProcessamento;
        case 656: // consumo indevido
            return T::tteConsumoIndevido;
        case 204: // duplicidade de NF-e
        case 539: // duplicidade de NF-e com diferença na chave de acesso
            return T::tteDuplicidade;
        case 108: // serviço paralisado momentaneamente
        case 109: // serviço paralisado sem previsão
            return T::tteServicoParalisado;
        default:
            return T::tteGenerico;
        }
    default:
        return T::tteGenerico;
    }
}

QString TdmNFe::SituacaoDoTratamento(TTratamentoErroNfe aTratamento)
{
    switch (aTratamento) {
    case TTratamentoErroNfe::tteTimeout:
        return QStringLiteral("T");
    case TTratamentoErroNfe::tteEmProcessamento:
        return QStringLiteral("P");
    case TTratamentoErroNfe::tteConsumoIndevido:
        return QStringLiteral("I");
    case TTratamentoErroNfe::tteDuplicidade:
        return QStringLiteral("R");
    default:
        return QString();
    }
}

void TdmNFe::GravarSituacaoEnvio(const QString& aSituacao, bool aComXml)
{
    // Reads fResultado.CStat and fResultado.XMotivo as the reason, so both must be filled before
    // the call; doAutorizarNFe does that ahead of choosing a handler. With aComXml false, or no
    // document held, an empty text is passed in place of the signed XML.
    const int numero = TCampos::Inteiro(cdsCabecalho, QStringLiteral("NUMERO"));
    const int serie = TCampos::Inteiro(cdsCabecalho, QStringLiteral("SERIE"));
    TServiceNfe::doGravaXMLNFe(
        numero, serie, aComXml && fNotaF ? fNotaF->XMLAssinado : QString(), aSituacao, AmbienteCabecalho());
    // The reason replaces the "being sent" mark.
    TServiceNfe::doGravarMotivo(numero, serie, AmbienteCabecalho(), fResultado.CStat, fResultado.XMotivo);
    fResultado.Situacao = aSituacao;
}

void TdmNFe::GravarProtocolo(const QString& aSituacao, int aNumero, int aSerie, const QString& aAmbiente)
{
    // Takes code, reason, date and protocol from procNFe of the document in fNotaF. A caller that
    // got them elsewhere must copy them there first, as doConsultaNFeTimeout does with the answer
    // of its query.
    const TprocNFe& p = fNotaF->NFe.procNFe;
    QString chave = p.chNFe;
    // Without a key in the protocol, the key comes from the document's Id, which is "NFe" followed
    // by the 44 digits; mid(3) drops those three letters.
    if (chave.isEmpty())
        chave = fNotaF->NFe.infNFe.ID.mid(3);
    // The document with its protocol when the component attached one, else the signed document as sent.
    const QString xml = fNotaF->XMLOriginal.contains(QStringLiteral("<protNFe")) ? fNotaF->XMLOriginal
        : !fNotaF->XMLAssinado.isEmpty()                                         ? fNotaF->XMLAssinado
                                                                                 : fNotaF->XMLOriginal;
    TServiceNfe::doGravarStatus(
        aSituacao, aNumero, p.xMotivo, p.cStat, xml, p.dhRecbto, p.nProt, chave, aAmbiente, aSerie);
    // The result is updated after the row was written, so a failure of doGravarStatus leaves the
    // host without a false E or D.
    fResultado.Situacao = aSituacao;
    fResultado.CStat = p.cStat;
    fResultado.XMotivo = p.xMotivo;
    fResultado.Protocolo = p.nProt;
    fResultado.Chave = chave;
}

void TdmNFe::doAutorizarNFe()
{
    // Expects the document in fNotaF to be signed already and cdsCabecalho to hold the row it was
    // assembled from. From here on the steps are: mark, send, read the outcome, store and show it,
    // and last offer the contingency.
    const int numero = TCampos::Inteiro(cdsCabecalho, QStringLiteral("NUMERO"));
    const int serie = TCampos::Inteiro(cdsCabecalho, QStringLiteral("SERIE"));
    NotaFiscal& nota = *fNotaF;
    const QString chave = nota.NFe.infNFe.ID.mid(3);
    fResultado.Chave = chave;
    // The signed document and the "outcome unknown" mark are committed before the first byte goes out: a
    // crash during the exchange leaves an NF-e in T with the very document the authority may have received.
    try {
        // If the mark cannot be stored the error goes up and Enviar is never reached: nothing is
        // sent that the database does not know about.
        TServiceNfe::doMarcarEnvio(numero, serie, AmbienteCabecalho(), chave, nota.XMLAssinado, nota.NFe.ide.cNF);
    } catch (...) {
        FecharStatus();
        throw;
    }
    fResultado.Situacao = QStringLiteral("T");
    const bool sincrono = THelperIni::doLeBoolean(QStringLiteral("PARAMETROS"), QStringLiteral("MODO_SINCRONO"));
    QString erro;
    // Starting values for an exception that carries no code: codigoErro stays 0, which matches
    // none of the authority codes and is below the 200 limit used further down.
    TTipoErro tipoErro = TTipoErro::teGeral;
    int codigoErro = 0;
    bool falhou = false;
    try {
        FiscalNFe.Enviar(QStringLiteral("1"), false, sincrono, false);
    } catch (const std::exception& e) {
        // The exception is kept, not passed on. After the sending each outcome has to be stored,
        // and leaving here would skip that and leave the row with only its "being sent" mark.
        falhou = true;
        erro = MensagemDe(e);
        tipoErro = TipoDe(e);
        if (const auto* f = dynamic_cast<const EErro*>(&e))
            codigoErro = f->Codigo();
    }
    // Closed before any handler runs, since each one opens a dialog that blocks until the host is
    // done with it.
    FecharStatus();
    // The code is read from the document even when Enviar threw, so a decision that reached the
    // document counts more than the error that followed it. Only when there is no code at all does
    // the exception's text become the reason.
    fResultado.CStat = nota.cStat();
    fResultado.XMotivo = falhou && nota.cStat() == 0 ? erro : nota.Msg();
    const int cStat = nota.cStat();
    // Time-outs in a row and the stopped service lead to the offer of the contingency authority, after the
    // outcome's own dialog.
    const TTratamentoErroNfe tratamentoFalha
        = falhou ? doClassificarErro(tipoErro, codigoErro) : TTratamentoErroNfe::tteGenerico;
    QString oferta;
    // Counts only a time-out without any answer. Two in a row raise the offer; every other
    // outcome, an authorization included, goes to the else branch and sets the count to zero, so
    // time-out, rejection, time-out does not reach 2.
    if (falhou && cStat == 0 && tratamentoFalha == TTratamentoErroNfe::tteTimeout) {
        if (TContingenciaNfe::doRegistrarTimeout(IdEmpresa()) >= 2)
            oferta = QStringLiteral("Os dois últimos envios ficaram sem resposta (tempo esgotado).");
    } else {
        TContingenciaNfe::doZerarTimeouts(IdEmpresa());
        if (falhou && tratamentoFalha == TTratamentoErroNfe::tteServicoParalisado)
            oferta = erro;
    }
    // A lambda so that each outcome can end with a return while the contingency offer after it
    // still runs.
    [&] {
        // An answer that names the document with a decision: authorized, denied, or refused.
        if (TSituacaoNfe::IsCStatAutorizado(cStat)) {
            doTrataNFeAutorizada(cStat);
            return;
        }
        // Both decisions are tested before falhou: a document with cStat 100 is stored as
        // authorized even if the call ended in an exception.
        if (TSituacaoNfe::IsCStatDenegado(cStat)) {
            doTrataNFeDenegada(cStat);
            return;
        }
        if (!falhou) {
            doTrataNFeRetornoDesconhecido();
            return;
        }
        QString erroSefaz;
        // Classified again, now to receive the phrase for the title of the generic SEFAZ dialog.
        // The four kinds that return below store their own letter; the others break out to the
        // common choice between A and T.
        const TTratamentoErroNfe tratamento = doClassificarErro(tipoErro, codigoErro, &erroSefaz);
        switch (tratamento) {
        case TTratamentoErroNfe::tteTimeout:
            doTrataErroTimeout();
            return;
        case TTratamentoErroNfe::tteEmProcessamento:
            doTrataNFeEmProcessamento();
            return;
        case TTratamentoErroNfe::tteConsumoIndevido:
            doTrataErroConsumoIndevido();
            return;
        case TTratamentoErroNfe::tteDuplicidade:
            doTrataErroDuplicidade(erro);
            return;
        default:
            break;
        }
        // The handlers below store no status of their own. The document left with the "outcome unknown" mark
        // goes back to typing only when the authority certainly did not take it: it answered the document with
        // a refusal, the service is stopped, or the network never carried the request.
        const bool recusada = cStat >= 200 || (tipoErro == TTipoErro::teRespostaAutoridade && codigoErro >= 200);
        // Needs a test of its own because 108 and 109 lie below the 200 limit and would otherwise
        // count as undecided.
        const bool naoSaiu = tratamento == TTratamentoErroNfe::tteServicoParalisado;
        // Worked cases: cStat 225 is a refusal and goes to A; 108 goes to A as stopped service;
        // HTTP 503 without a cStat stays T, because codigoErro counts only for an answer of the
        // authority; a broken connection stays T too, since part of the request may have arrived.
        // When in doubt the letter must be T, as A allows a new signature and sending.
        if (recusada || naoSaiu)
            GravarSituacaoEnvio(QStringLiteral("A"), false);
        else
            GravarSituacaoEnvio(QStringLiteral("T"));
        // The letter is stored before these dialogs open, so it does not depend on the host coming
        // back from them.
        switch (tratamento) {
        case TTratamentoErroNfe::tteServicoParalisado:
            doTrataErroServicoParalisado();
            break;
        case TTratamentoErroNfe::tteGenericoSefaz:
            doTrataErroGeneridoSefaz(erroSefaz);
            break;
        case TTratamentoErroNfe::tteInternoSefaz:
            doTrataErroInternoSefaz(erro);
            break;
        case TTratamentoErroNfe::tteNaoEnviada:
            doTrataErroNaoEnviada(erro);
            break;
        default:
            doTrataErroGenerico(erro);
            break;
        }
    }();
    // Comes last so the user sees what happened to this NF-e first. The switch concerns the NF-e
    // assembled afterwards and does not change the letter just stored.
    if (!oferta.isEmpty())
        doOferecerContingencia(oferta);
}

void TdmNFe::doTrataNFeAutorizada(int aCstat)
{
    const int numero = TCampos::Inteiro(cdsCabecalho, QStringLiteral("NUMERO"));
    const int serie = TCampos::Inteiro(cdsCabecalho, QStringLiteral("SERIE"));
    // The row of the NF-e is the one of its own environment (the header's), whatever the emitter uses now.
    GravarProtocolo(QStringLiteral("E"), numero, serie, AmbienteCabecalho());
    // From here the authorization is stored and final. What follows is only the dialog and the
    // optional e-mail, and neither may turn the result back into a failure.
    fResultado.Sucesso = true;
    Mensagem(TTipoAvisoNfe::taSucesso,
        aCstat == 150 ? QStringLiteral("AUTORIZADA COM DATA DE EMISSÃO ATRASADA !")
                      : QStringLiteral("AUTORIZADA COM SUCESSO !"),
        QStringLiteral("NF-e Nº ") + Numero5(fNotaF->NFe.ide.nNF) + QStringLiteral(" Autorizada com sucesso !"));
    if (TCampos::Inteiro(cdsEmissor, QStringLiteral("EMAIL_AUTOMATICO")) != 1)
        return;
    // A missing address, a missing sender and a failed delivery are all raised as errors to share
    // one handler. None of them leaves this method.
    try {
        const QString email = TCampos::Texto(cdsCliente, QStringLiteral("EMAIL")).trimmed();
        if (email.isEmpty())
            throw EErro(QStringLiteral("O cliente não tem e-mail cadastrado: a NF-e não foi enviada por e-mail."));
        if (!EnviarEmailAutomatico)
            throw EErro(QStringLiteral("Envio de e-mail indisponível nesta instalação."));
        EnviarEmailAutomatico(numero, serie, AmbienteCabecalho(), email);
    } catch (const std::exception& e) {
        // The letter and the success flag are put back after the error dialog, so the host still
        // reads an authorized NF-e whose last dialog is the e-mail error.
        const TResultadoNfe guardado = fResultado;
        doTrataErroGenerico(MensagemDe(e));
        fResultado.Situacao = guardado.Situacao;
        fResultado.Sucesso = true;
    }
}

void TdmNFe::doTrataNFeDenegada(int aCstat)
{
    QString motivo;
    switch (aCstat) {
    case 110:
        motivo = QStringLiteral("110 - Nota fiscal denegada");
        break;
    case 301:
        motivo = QStringLiteral("301 - Irregularidade fiscal do emitente");
        break;
    case 302:
        motivo = QStringLiteral("302 - Irregularidade fiscal do destinatário");
        break;
    default:
        motivo = QStringLiteral("303 - Destinatário não habilitado a operar na UF");
        break;
    }
    const TNFe& n = fNotaF->NFe;
    // The dialog blocks before the denial is stored, and until then the row keeps the T of the
    // mark. Should the process end meanwhile, the next query of the key finds the denial and
    // stores D.
    Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("[DENEGADA] - IRREGULARIDADE NA NF-E"),
        QStringLiteral("NÚMERO: %1\r\nSÉRIE: %2\r\nDATA: %3\r\nMOTIVO: %4")
            .arg(n.ide.nNF)
            .arg(n.ide.serie)
            .arg(n.ide.dhEmi.toString(QStringLiteral("dd/MM/yyyy")), motivo));
    // Sucesso is left false: the denial is a final answer with a protocol, but the NF-e was not
    // authorized.
    GravarProtocolo(QStringLiteral("D"), TCampos::Inteiro(cdsCabecalho, QStringLiteral("NUMERO")),
        TCampos::Inteiro(cdsCabecalho, QStringLiteral("SERIE")), AmbienteCabecalho());
}

void TdmNFe::doTrataNFeRetornoDesconhecido()
{
    // Answered without a decision on the document (no cStat, or one of the lot's processing codes): the
    // authority may still decide, so the NF-e keeps its "outcome unknown" mark unless the answer is a refusal.
    const int cStat = fNotaF->cStat();
    // Example: 225 is a refusal, so A is stored and no document is passed; 103 or 105 only says
    // that the lot was received or is being processed, so T is stored together with the signed
    // document that the later query loads.
    GravarSituacaoEnvio(cStat >= 200 ? QStringLiteral("A") : QStringLiteral("T"), cStat < 200);
    const TNFe& n = fNotaF->NFe;
    // Date and reason go into one arg call, which replaces both markers at once; a "%1" inside the
    // authority's text is therefore not taken for a marker.
    Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("ALERTA"),
        QStringLiteral("ERRO AO ENVIAR NF-E!\r\n\r\nNÚMERO: %1\r\nSÉRIE: %2\r\nDATA: %3\r\nMOTIVO: %4")
            .arg(n.ide.nNF)
            .arg(n.ide.serie)
            .arg(n.ide.dhEmi.toString(QStringLiteral("dd/MM/yyyy")), fNotaF->Msg()));
}

void TdmNFe::doTrataErroTimeout()
{
    // The row is already in T from the mark; storing it again puts the reason of the time-out in
    // place of the "being sent" one.
    GravarSituacaoEnvio(QStringLiteral("T"));
    Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("[TIMEOUT] - NÃO HOUVE RETORNO DA SEFAZ !"), kTextoTimeout);
}

void TdmNFe::doTrataNFeEmProcessamento()
{
    // The authority has the lot but no decision yet, so the NF-e waits in P for a query and a
    // second sending is blocked by doPreparaAutorizaNFe.
    GravarSituacaoEnvio(QStringLiteral("P"));
    Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("[LOTE EM PROCESSAMENTO] - MENSAGEM DA SEFAZ"), kTextoTimeout);
}

void TdmNFe::doTrataErroConsumoIndevido()
{
    GravarSituacaoEnvio(QStringLiteral("I"));
    Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("[CONSUMO INDEVIDO] - MENSAGEM DA SEFAZ !"),
        QStringLiteral("AGUARDE 30 MINUTOS E CONSULTE O STATUS DESSA NF-E\r\n\r\nCLIQUE NO BOTÃO \"AUTORIZAR\" OU "
                       "\"OUTRAS AÇÕES > Consultar NF-e na SEFAZ\""));
}

void TdmNFe::doTrataErroDuplicidade(const QString& aMensagem)
{
    // The authority already holds an NF-e with this number, perhaps from an earlier sending whose
    // answer was lost. R leads to a query, which can recover that authorization; A would only
    // repeat the duplicate.
    GravarSituacaoEnvio(QStringLiteral("R"));
    Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("[DUPLICIDADE NF-E] - MENSAGEM DA SEFAZ !"),
        aMensagem
            + QStringLiteral("\r\nTENTE CONSULTAR ESSA NF-E CLIQUE NO BOTÃO \"AUTORIZAR\" OU \"OUTRAS AÇÕES > "
                             "Consultar NF-e na SEFAZ\""));
}

void TdmNFe::doTrataErroServicoParalisado()
{
    // Only the dialog: doAutorizarNFe has already put the NF-e back to A, so it can be sent again
    // later as the text says.
    Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("[SERVIÇO PARALISADO] - MENSAGEM DA SEFAZ"),
        QStringLiteral("SEFAZ ESTADUAL RETORNOU QUE O SERVIÇO ESTÁ PARALISADO E SEM PREVISÃO DE VOLTA.\r\n\r\nAGUARDE "
                       "ALGUMAS HORAS E TENTE ENVIAR NOVAMENTE ESSA NF-E."));
}

void TdmNFe::doTrataErroGeneridoSefaz(const QString& aErro)
{
    Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("[") + aErro + QStringLiteral("] - SEFAZ COM PROBLEMAS !"),
        QStringLiteral("SEFAZ ESTADUAL COM PROBLEMAS, AGUARDE ALGUNS MINUTOS E TENTE NOVAMENTE O ENVIO."));
}

void TdmNFe::doTrataErroInternoSefaz(const QString& aMensagem)
{
    Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("[ERRO SEFAZ] - SEFAZ COM PROBLEMAS !"),
        QStringLiteral("AGUARDE ALGUNS MINUTOS E TENTE NOVAMENTE O ENVIO.\r\n\r\nMOTIVO: ") + aMensagem);
}

void TdmNFe::doTrataErroNaoEnviada(const QString& aMensagem)
{
    // Only the dialog. The NF-e stays in T unless the document carries a refusal, so "AUTORIZAR"
    // starts with a query and not with a new sending.
    Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("ALERTA - NÃO FOI POSSÍVEL COMUNICAÇÃO COM A SEFAZ !"),
        QStringLiteral("MOTIVO: ") + aMensagem);
}

void TdmNFe::doTrataErroGenerico(const QString& aMensagem)
{
    // The text is searched only to choose the wording of the dialog; the stored letter never
    // depends on it. Lower case on both sides matches "Rejeição" and "REJEIÇÃO" alike. The failed
    // automatic e-mail of doTrataNFeAutorizada is shown through here as well.
    if (aMensagem.toLower().contains(QStringLiteral("rejeição")))
        Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("MENSAGEM DA SEFAZ"),
            QStringLiteral("SEFAZ ESTADUAL RETORNOU O SEGUINTE ERRO:\r\n") + aMensagem);
    else
        Mensagem(TTipoAvisoNfe::taPerigo, QStringLiteral("ALERTA"),
            QStringLiteral("HOUVE UM ERRO AO TENTAR AUTORIZAR A NF-E !\r\nMOTIVO: ") + aMensagem);
}
