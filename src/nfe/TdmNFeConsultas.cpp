// Queries to the authority (an NF-e, the service status) and the contingency authority.

#include "TServiceNfe.h"
#include "TSituacaoNfe.h"
#include "TSqlNfe.h"
#include "TdmNFe.h"
#include "core/EErro.h"
#include "data/TCampos.h"
#include "fiscal/ws/TWebServices.h"

// ------------------------------------------------------------------------------------------------------------
// Queries

void TdmNFe::doCarregarXMLNFeFromNumero(int aNumero, int aSerie, const QString& aAmbiente)
{
    ComPrefixo(QStringLiteral("[CARREGAR XML DA NF-E]\r\n"), [&] {
        TClientDataSet cds;
        TServiceNfe::doCapturaXMLNFePorNumero(aNumero, aSerie, cds, aAmbiente);
        // IsEmpty is tested first because the field can only be read from an existing row. A row
        // whose XML is blank counts as not found.
        if (cds.IsEmpty() || cds.Fields(0).AsString().trimmed().isEmpty())
            throw EErro(QStringLiteral("XML DA NF-E NÃO ENCONTRADO"));
        // fNotaF points into this list, so it must be cleared together with it; if the load below
        // fails it stays null instead of pointing at a removed document.
        FiscalNFe.NotasFiscais.Clear();
        fNotaF = nullptr;
        try {
            fNotaF = &FiscalNFe.NotasFiscais.LoadFromString(cds.Fields(0).AsString());
        } catch (const std::exception&) {
            // The parser's detail is replaced by one text the user can understand.
            throw EErro(QStringLiteral("Não foi possível carregar o XML da Nota Eletrônica informada!"));
        }
    });
}

void TdmNFe::doCarregarXMLNFeFromChave(const QString& aChave)
{
    // Same steps as doCarregarXMLNFeFromNumero, but the key alone finds the row, so neither series
    // nor environment is asked for.
    ComPrefixo(QStringLiteral("[CARREGAR XML DA NF-E]\r\n"), [&] {
        TClientDataSet cds;
        TServiceNfe::doCapturaXMLNFePorChave(aChave, cds);
        if (cds.IsEmpty() || cds.Fields(0).AsString().trimmed().isEmpty())
            throw EErro(QStringLiteral("XML DA NF-E NÃO ENCONTRADO"));
        // The pointer is reset with the list for the same reason as in the load by number: no
        // document must remain reachable after a failed load.
        FiscalNFe.NotasFiscais.Clear();
        fNotaF = nullptr;
        try {
            fNotaF = &FiscalNFe.NotasFiscais.LoadFromString(cds.Fields(0).AsString());
        } catch (const std::exception&) {
            throw EErro(QStringLiteral("Não foi possível carregar o XML da Nota Eletrônica informada!"));
        }
    });
}

namespace {
QString TextoConsulta(const TNFeConsulta& c)
{
    // Each arg call fills the lowest markers still open: the first takes %1 and %2 together, the
    // next puts cStat in %3 and the last puts the reason in %4. Changing the order of the calls
    // would swap the fields.
    return QStringLiteral("AMBIENTE: %1\r\nPROTOCOLO: %2\r\nCÓDIGO DO STATUS: %3\r\nMOTIVO: %4")
        .arg(QLatin1String(CodigoDe(c.tpAmb)), c.Protocolo)
        .arg(c.cStat)
        .arg(c.xMotivo);
}
} // namespace

void TdmNFe::doConsultaNFeTimeout(int aNumero, int aSerie, const QString& aAmbiente)
{
    fResultado = TResultadoNfe();
    ComPrefixo(QStringLiteral("[CONSULTA NF-E EM TIMEOUT]\r\n"), [&] {
        try {
            doConfiguraNFe();
            doCarregarXMLNFeFromNumero(aNumero, aSerie, aAmbiente);
            const QString chave = fNotaF->NFe.infNFe.ID.mid(3);
            // Asked of the authority the document was sent to: the state's, or the contingency's.
            const TpcnTipoEmissao tpEmis = fNotaF->NFe.ide.tpEmis;
            // Set after doConfiguraNFe so that the type stored in the document wins over the
            // emitter's present state. An NF-e sent with type 1 is asked of the state's authority
            // even when the emitter has since gone into contingency; one sent with type 6 or 7 is
            // asked of that contingency authority.
            FiscalNFe.Configuracoes.Geral.FormaEmissao = tpEmis == teSVCAN || tpEmis == teSVCRS ? tpEmis : teNormal;
            auto& consulta = FiscalNFe.WebServices().Consulta;
            consulta.SetNFeChave(chave);
            consulta.Executar();
            // Closed before the dialog with the answer opens. The catch closes it as well for
            // errors raised earlier.
            FecharStatus();
            fResultado.Chave = chave;
            fResultado.CStat = consulta.cStat;
            fResultado.XMotivo = consulta.xMotivo;
            fResultado.Protocolo = consulta.Protocolo;
            Mensagem(TTipoAvisoNfe::taInformacao, QStringLiteral("INFORMAÇÕES DA CONSULTA"), TextoConsulta(consulta));
            const int cStat = consulta.cStat;
            // Only codes that decide on the document may write a protocol. A code such as 105 or
            // 656 passes both branches, Sucesso stays false and the NF-e keeps waiting.
            if (TSituacaoNfe::IsCStatAutorizado(cStat) || TSituacaoNfe::IsCStatDenegado(cStat)) {
                TprocNFe& p = fNotaF->NFe.procNFe;
                // p refers to the protocol inside fNotaF, which is where GravarProtocolo reads.
                // One already complete in the loaded XML is kept; otherwise that of the answer is
                // copied, and a missing code or reason is filled from the answer itself, so the
                // row is not stored with cStat 0.
                if (p.cStat == 0 || p.nProt.isEmpty()) {
                    p = consulta.protNFe;
                    if (p.cStat == 0)
                        p.cStat = cStat;
                    if (p.xMotivo.isEmpty())
                        p.xMotivo = consulta.xMotivo;
                }
                GravarProtocolo(TSituacaoNfe::IsCStatAutorizado(cStat) ? QStringLiteral("E") : QStringLiteral("D"),
                    aNumero, aSerie, aAmbiente);
                fResultado.Sucesso = true;
            } else if (cStat == 217) {
                // 217 means the authority does not have this key. The document is dropped and the
                // NF-e goes back to typing, so the next authorization assembles and signs it
                // again. This counts as success because the unknown outcome has been settled.
                TServiceNfe::doGravaXMLNFe(aNumero, aSerie, QString(), QStringLiteral("A"), aAmbiente);
                TServiceNfe::doGravarMotivo(aNumero, aSerie, aAmbiente, cStat, consulta.xMotivo);
                fResultado.Situacao = QStringLiteral("A");
                fResultado.Sucesso = true;
            }
        } catch (...) {
            FecharStatus();
            throw;
        }
    });
    // Reached with no letter when the answer decided nothing. The stored one is read back so the
    // host still learns where the NF-e stands, for example T.
    if (fResultado.Situacao.isEmpty()) {
        TClientDataSet atual;
        TServiceNfe::doConsultarNfe(aNumero, aSerie, atual, aAmbiente);
        fResultado.Situacao = TCampos::Texto(atual, QStringLiteral("SITUACAO"));
    }
}

void TdmNFe::doConsultaStatusNFe(const QString& aChave)
{
    // Query for information: it shows the answer and writes nothing to the row, unlike
    // doConsultaNFeTimeout, which settles it.
    fResultado = TResultadoNfe();
    ComPrefixo(QStringLiteral("[CONSULTA STATUS NF-E]\r\n"), [&] {
        doConfiguraNFe();
        doCarregarXMLNFeFromChave(aChave);
        auto& consulta = FiscalNFe.WebServices().Consulta;
        consulta.SetNFeChave(aChave);
        consulta.Executar();
        fResultado.Chave = aChave;
        fResultado.CStat = consulta.cStat;
        fResultado.XMotivo = consulta.xMotivo;
        fResultado.Protocolo = consulta.Protocolo;
        // Means that the authority answered, whatever the code: a cancelled or unknown NF-e also
        // ends with true here, and the host must look at CStat.
        fResultado.Sucesso = true;
        Mensagem(TTipoAvisoNfe::taInformacao, QStringLiteral("INFORMAÇÕES DA CONSULTA"), TextoConsulta(consulta));
    });
}

void TdmNFe::doConsultaStatusSEFAZ()
{
    fResultado = TResultadoNfe();
    // The offer and the return are only noted inside the lambda and carried out after it, so the
    // user sees the state of the service first and their errors do not get the heading of this
    // query.
    QString oferta;
    bool voltou = false;
    ComPrefixo(QStringLiteral("[CONSULTA STATUS SEFAZ]\r\n"), [&] {
        doConfiguraNFe();
        // In contingency the question is whether the state's own authority is back.
        FiscalNFe.Configuracoes.Geral.FormaEmissao = teNormal;
        auto& s = FiscalNFe.WebServices().StatusServico;
        // The emission type was changed only for this question. It is put back on both paths,
        // because an error that left teNormal behind would make the component disagree with
        // fContingencia.
        try {
            s.Executar();
        } catch (...) {
            FiscalNFe.Configuracoes.Geral.FormaEmissao = fContingencia.Forma;
            throw;
        }
        FiscalNFe.Configuracoes.Geral.FormaEmissao = fContingencia.Forma;
        // The two proposals exclude each other. In contingency only 107, service in operation,
        // matters and leads to the way back; in normal emission 108 or 109 leads to the offer to
        // enter. In contingency a 108 therefore proposes nothing.
        if (fContingencia.Ativa())
            voltou = s.cStat == 107;
        else if (s.cStat == 108 || s.cStat == 109)
            oferta = QStringLiteral("%1 - %2").arg(s.cStat).arg(s.xMotivo);
        fResultado.CStat = s.cStat;
        fResultado.XMotivo = s.xMotivo;
        fResultado.Sucesso = s.cStat == 107;
        if (s.cStat == 107)
            Mensagem(TTipoAvisoNfe::taSucesso, QStringLiteral("RETORNO DA CONSULTA"),
                QStringLiteral("SERVIÇO EM OPERAÇÃO !"));
        else
            Mensagem(
                TTipoAvisoNfe::taPerigo, QStringLiteral("RETORNO DA CONSULTA"), QStringLiteral("SERVIÇO INOPERANTE !"));
    });
    if (!oferta.isEmpty())
        doOferecerContingencia(oferta);
    // Leaving needs a yes from the host. Without one, as with a host that cannot ask, the
    // contingency stays active even though the state's authority is back.
    if (voltou && fInterface) {
        const QString uf = TCampos::Texto(cdsEmissor, QStringLiteral("UF")).trimmed().toUpper();
        if (fInterface->doPergunta(QStringLiteral("[CONTINGÊNCIA] - SEFAZ %1 EM OPERAÇÃO").arg(uf),
                QStringLiteral("A SEFAZ %1 voltou a responder: serviço em operação.\r\n\r\nA emissão está em "
                               "contingência %2 desde %3.\r\n\r\nDeseja voltar à emissão normal?")
                    .arg(uf, fContingencia.NomeAutorizadora(),
                        fContingencia.DhCont.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))))) {
            // Called after the question was built, since it clears fContingencia and with it the
            // authority's name and the start time shown there.
            doSairContingencia();
            Mensagem(TTipoAvisoNfe::taSucesso, QStringLiteral("CONTINGÊNCIA ENCERRADA"),
                QStringLiteral("As próximas NF-e serão autorizadas pela SEFAZ %1.").arg(uf));
        }
    }
}

// ------------------------------------------------------------------------------------------------------------
// Contingency

void TdmNFe::doEntrarContingencia(const QString& aJustificativa)
{
    ComPrefixo(QStringLiteral("[CONTINGÊNCIA NF-E]\r\n"), [&] {
        // The emitter is loaded only when none is held yet, and the second test catches a load
        // that found no row. IdEmpresa and the state both depend on it.
        if (cdsEmissor.IsEmpty())
            doCarregaEmissor();
        if (cdsEmissor.IsEmpty())
            throw EErro(QStringLiteral("Emissor não encontrado !"));
        const QString uf = TCampos::Texto(cdsEmissor, QStringLiteral("UF")).trimmed().toUpper();
        const TpcnTipoEmissao forma = TContingenciaNfe::FormaDaUF(uf);
        // teNormal stands here for a state without a contingency authority. Both this and the
        // justification are checked before anything is stored, so a refused request leaves the
        // emitter as it was.
        if (forma == teNormal)
            throw EErro(QStringLiteral("A UF \"%1\" do emissor não tem SEFAZ virtual de contingência.").arg(uf));
        if (!TContingenciaNfe::IsJustificativaValida(aJustificativa))
            throw EErro(QStringLiteral("A justificativa da contingência deve ter de 15 a 256 caracteres."));
        // The entry time comes from Relogio, which a test can replace. It is the moment that the
        // NF-e carry as dhCont, together with the justification as xJust.
        TContingenciaNfe::doEntrar(IdEmpresa(), forma, Relogio(), aJustificativa);
        // Read back instead of filled by hand, so the member holds what was stored and the dialogs
        // show that same time.
        fContingencia = TContingenciaNfe::doLer(IdEmpresa());
    });
}

void TdmNFe::doSairContingencia()
{
    ComPrefixo(QStringLiteral("[CONTINGÊNCIA NF-E]\r\n"), [&] {
        if (cdsEmissor.IsEmpty())
            doCarregaEmissor();
        // The stored state is ended first and the member reset after it, so an error in doSair
        // leaves fContingencia still active.
        TContingenciaNfe::doSair(IdEmpresa());
        fContingencia = TContingenciaNfe();
        // A row set to 6/7 by hand would put the emitter back in contingency at the next configuration.
        const QString tipo = TCampos::Texto(cdsEmissor, QStringLiteral("TIPO_ENVIO")).trimmed();
        // Only 6 and 7 are rewritten; any other emission type in the row is left alone. The update
        // is limited to the emitter in use.
        if (tipo == QLatin1String("6") || tipo == QLatin1String("7"))
            TSqlNfe::Novo()
                ->Sql(QStringLiteral("UPDATE TB_EMPRESA SET TIPO_ENVIO = '1' WHERE ID_EMPRESA = :ID"))
                .ParamInteger(QStringLiteral("ID"), IdEmpresa())
                .ExecSQL();
    });
}

void TdmNFe::doOferecerContingencia(const QString& aMotivo)
{
    // With no host there is nobody to ask, and with the contingency already active there is
    // nothing to offer. Both cases, like a state without contingency authority below, end quietly,
    // since this is only a proposal after another outcome.
    if (!fInterface || fContingencia.Ativa())
        return;
    const QString uf = TCampos::Texto(cdsEmissor, QStringLiteral("UF")).trimmed().toUpper();
    const TpcnTipoEmissao forma = TContingenciaNfe::FormaDaUF(uf);
    if (forma == teNormal)
        return;
    const QString svc = TContingenciaNfe::NomeDaForma(forma);
    // The host receives this text as a proposal and writes the final one into the same variable,
    // so a plain yes can go through with the default.
    QString justificativa = TContingenciaNfe::JustificativaPadrao(uf);
    // Asks until the text is valid or the answer is no. After a text of 10 characters, for
    // example, the alert appears and the question returns with that text still in place to be
    // completed.
    for (;;) {
        if (!fInterface->doPergunta(QStringLiteral("[CONTINGÊNCIA] - SEFAZ %1 SEM AUTORIZAR").arg(uf),
                QStringLiteral("%1\r\n\r\nDeseja emitir em contingência pela %2 (tipo de emissão %3)?\r\n\r\nInforme a "
                               "justificativa da entrada em contingência (de 15 a 256 caracteres).")
                    .arg(aMotivo, svc, QLatin1String(CodigoDe(forma))),
                &justificativa))
            return;
        if (TContingenciaNfe::IsJustificativaValida(justificativa))
            break;
        Mensagem(TTipoAvisoNfe::taAlerta, QStringLiteral("ALERTA"),
            QStringLiteral("A justificativa da contingência deve ter de 15 a 256 caracteres."));
    }
    // Checks the justification once more and raises an error on failure, in which case the message
    // below is not shown. It also refreshes fContingencia, from which the message takes the entry
    // time.
    doEntrarContingencia(justificativa);
    Mensagem(TTipoAvisoNfe::taSucesso, QStringLiteral("CONTINGÊNCIA %1 ATIVADA").arg(svc),
        QStringLiteral("As próximas NF-e serão autorizadas pela %1, com a entrada em contingência em %2.\r\n\r\nUma "
                       "NF-e que voltou para DIGITAÇÃO pode ser enviada de novo (\"AUTORIZAR\"); as que aguardam "
                       "consulta continuam sendo consultadas na SEFAZ %3.\r\n\r\nQuando a SEFAZ %3 voltar, use "
                       "\"Status SEFAZ\" para sair da contingência.")
            .arg(svc, fContingencia.DhCont.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), uf));
}
