/*
 * Offers whole operations on top of the single services, which share one context and, where
 * needed, the same note list. Each operation fills a service's inputs, runs it and turns a false
 * result into EFiscalNFe. Errors from the authority carry its message and cStat; input errors are
 * raised before any request is made.
 */
#include "TWebServices.h"

#include "TConfiguracoesNFe.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/ssl/TValidadorDocumento.h"

TWebServices::TWebServices(TContextoWebService& aContexto, TNotasFiscais& aNotas, TEventoNFe& aEventos)
    : StatusServico(aContexto)
    , Enviar(aContexto, aNotas)
    , Retorno(aContexto, aNotas)
    , Consulta(aContexto, aNotas)
    , Inutilizacao(aContexto)
    , EnvEvento(aContexto, aEventos)
    , fContexto(aContexto)
{
}

void TWebServices::Envia(const QString& ALote, bool ASincrono, bool AZipado)
{
    Enviar.Lote = ALote;
    Enviar.Sincrono = ASincrono;
    Enviar.Zipado = AZipado;
    if (!Enviar.Executar())
        throw EFiscalNFe(Enviar.Msg, TTipoErro::teRespostaAutoridade, Enviar.cStat);
    // A synchronous answer already brought the protocol, so there is no receipt to poll.
    if (ASincrono)
        return;
    // The receipt links the two steps. Retorno raises only if no note of the list is confirmed;
    // partial failures stay in Retorno.Msg.
    Retorno.Recibo = Enviar.Recibo;
    if (!Retorno.Executar())
        throw EFiscalNFe(Retorno.Msg, TTipoErro::teRespostaAutoridade, Retorno.cStat);
}

void TWebServices::Inutiliza(
    const QString& ACNPJ, QString AJustificativa, int Ano, int Modelo, int Serie, int NumeroInicial, int NumeroFinal)
{
    const QString cnpj = TValidadorDocumento::SoNumeros(ACNPJ);
    // Eleven digits are accepted as a CPF only for UF code 51; in each other case the number must
    // be a valid CNPJ. Punctuation has been removed before the count.
    const bool cpfMT = fContexto.Configuracoes.WebServices.UFCodigo() == 51 && cnpj.size() == 11;
    if (cpfMT ? !TValidadorDocumento::IsCPFValido(cnpj) : !TValidadorDocumento::IsCNPJValido(cnpj))
        throw EFiscalNFe(QStringLiteral("CNPJ: ") + ACNPJ + QStringLiteral(", inválido."));
    // Trimmed before the length test, so padding does not help to reach 15: "  erro  " counts as 4
    // characters.
    AJustificativa = AJustificativa.trimmed();
    if (AJustificativa.isEmpty())
        throw EFiscalNFe(QStringLiteral("Informar uma Justificativa para Inutilização de numeração da Nota Fiscal "
                                        "Eletronica"));
    if (AJustificativa.size() < 15)
        throw EFiscalNFe(QStringLiteral("A Justificativa para Inutilização de numeração da Nota Fiscal Eletronica deve "
                                        "ter no minimo 15 caracteres"));
    Inutilizacao.CNPJ = cnpj;
    Inutilizacao.Justificativa = AJustificativa;
    Inutilizacao.Ano = Ano;
    Inutilizacao.Modelo = Modelo;
    Inutilizacao.Serie = Serie;
    Inutilizacao.NumeroInicial = NumeroInicial;
    Inutilizacao.NumeroFinal = NumeroFinal;
    if (!Inutilizacao.Executar())
        throw EFiscalNFe(Inutilizacao.Msg, TTipoErro::teRespostaAutoridade, Inutilizacao.cStat);
}
