#pragma once

#include "data/TClientDataSet.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

// What the checks of an NF-e header read: the values typed in the entry window (radio groups by their item
// index), or taken from a draft.
struct TValidacaoNfe
{
    QVariant IdNatOperacao; // null or 0: none chosen
    QString Cliente; // the client's name as shown (the search box)
    QVariant IdPessoa; // the client chosen
    QString MeioPagamento;
    int TipoNfe = 1; // 0 entry, 1 exit
    int Finalidade = 0; // 0 normal, 1 complementary, 2 adjustment, 3 return
    QString Observacao;
    QString NfeReferenciada; // access keys separated by commas
    bool EmpresaSimples = false;
    QDate Emissao;
    QDate PrevisaoEntrega;
};

// The operations behind the NF-e entry window, without widgets: the new header, its working lists, the
// totals summed from the items, the discount spread over the items, the checks before saving, and saving
// header and items together. The header dataset holds the columns of the NF-e list (TServiceNfe::doConsultar);
// the item dataset those of TServiceNfeItem::doConsultarItemNfe.
class TServiceNfeCadastro
{
public:
    // An empty header dataset with the columns and marks of the NF-e list.
    static void doEstrutura(TClientDataSet& aCabecalho);
    // Defaults of a new NF-e on the row in insert state: series and number (homologation: the emitter's
    // SERIE_INICIAL; production: the larger of SERIE and SERIE_INICIAL; the number is the next one of that
    // series and environment), environment, status A, dates, exit, normal, cash, freight by the recipient,
    // inside the state, random numeric code. aEmitente: the emitter's row (TB_EMPRESA).
    static void doNovoRegistro(TClientDataSet& aCabecalho,
        const TClientDataSet& aEmitente,
        const QDateTime& aAgora = QDateTime::currentDateTime());

    // The stored NF-e of that key of the emitter in use into aCabecalho, with the columns of the NF-e list and
    // positioned on it; false when there is none.
    static bool doCarregarNfe(int aNumero, int aSerie, const QString& aAmbiente, TClientDataSet& aCabecalho);

    // Working lists of the window.
    static void doConsultarNaturezas(TClientDataSet& aCDS);
    static void doConsultarMeiosPagamento(TClientDataSet& aCDS);
    static void doConsultarMensagens(TClientDataSet& aCDS);
    // The carriers, by key (the window offers "NENHUMA" before them).
    static void doConsultarTransportadoras(TClientDataSet& aCDS);
    // The text of the message marked default (MENSAGEM_PADRAO = 1); empty when none is.
    static QString doMensagemPadrao(TClientDataSet& aMensagens);
    // Destination of the operation for a client: 1 (other state) when its state differs from the emitter's.
    static int doDestinoOperacao(const QString& aUfCliente, const QString& aUfEmitente);

    // Sets each total of the header to the sum of its item column over every item (VL_DESCONTO only when
    // aRecalculaDesconto), then VL_TOTAL_NF (doCalculaTotalNFe). The header is put in edit state.
    static void doCalculaTotalItens(TClientDataSet& aCabecalho, const TClientDataSet& aItens, bool aRecalculaDesconto);
    // VL_TOTAL_NF := sum of the items' VL_TOTAL + VL_IPI + VL_IPI_DEVOLUCAO + VL_ICMS_ST of the header.
    static double doCalculaTotalNFe(TClientDataSet& aCabecalho, const TClientDataSet& aItens);
    // Moves each item's discount back into its total (taxes are not recalculated).
    static void doZerarDescontoItens(TClientDataSet& aItens);
    // Spreads aDesconto over the items in proportion to their product value (SUB_TOTAL), each share
    // truncated to the cent and the cents left given to the largest items; aRecalcular then computes the
    // taxes of the current item again. Refuses a discount that is negative or above the products' value.
    static void doRatearDesconto(
        TClientDataSet& aItens, double aDesconto, const std::function<void(TClientDataSet&)>& aRecalcular);

    // The checks before saving, in order; the first failure raises EErro with its message.
    static void doValidarPreenchimento(const TValidacaoNfe& aDados);
    // The checks' values from the header row; aCliente is the text of the client box.
    static TValidacaoNfe doDadosValidacao(const TClientDataSet& aCabecalho, const QString& aCliente, int aIdEmpresa);
    // The keys of NFE_REFERENCIADA: split at commas (and line breaks), blanks dropped.
    static QStringList doChavesReferenciadas(const QString& aTexto);

    // Saves header and items in one transaction (TServiceNfe::doGravarNfe) and returns the number stored;
    // first refuses (ERecusaCampo naming the field) what could never be authorized: more than 990 items,
    // control characters other than line breaks in a text, an emission date outside 2000..next year.
    static int doGravar(TClientDataSet& aCabecalho, TClientDataSet& aItens);
    static void doConferirAutorizavel(const TClientDataSet& aCabecalho, const TClientDataSet& aItens);

    // The NF-e of the emitter in use, newest number first, optionally of one status letter, at most aLimite
    // (0: all): NUMERO, SERIE, AMBIENTE, SITUACAO, DT_EMISSAO, NOME, VL_TOTAL_NF, CHAVE_ACESSO.
    static void doListar(const QString& aSituacao, int aLimite, TClientDataSet& aCDS);
};
