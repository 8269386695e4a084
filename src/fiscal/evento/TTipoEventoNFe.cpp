/*
 * Keeps what is known of each event type in one constant table and answers the lookups of
 * TDadosTipoEvento from it. Going from type to data, Linha() finds the row and the caller picks a
 * column; going from code to type, DeCodigo() scans the table itself. teNaoMapeado has no row, so
 * it yields empty strings, and it is in turn the result for an unknown code. A new type needs a
 * row here as well as its enum value.
 */
#include "TTipoEventoNFe.h"

namespace {

struct TLinha
{
    TTipoEventoNFe Tipo;
    const char* Codigo;
    const char* Descricao;
    const char* Titulo;
    const char* Pasta;
    const char* Schema;
};

// clang-format off
const TLinha TABELA[] = {
    { teCCe, "110110", "Carta de Correcao", "CARTA DE CORREÇÃO ELETRÔNICA", "CCe", "e110110" },
    { teCancelamento, "110111", "Cancelamento", "CANCELAMENTO DE NF-e", "Cancelamento", "e110111" },
    { teCancSubst, "110112", "Cancelamento por substituicao", "CANCELAMENTO POR SUBSTITUIÇÃO", "CancSubst", "e110112" },
    { teEPECNFe, "110140", "EPEC", "EPEC", "EPEC", "" },
    { teManifDestConfirmacao, "210200", "Confirmacao da Operacao", "CONFIRMAÇÃO DA OPERAÇÃO", "ManifDest", "" },
    { teManifDestCiencia, "210210", "Ciencia da Operacao", "CIÊNCIA DA OPERAÇÃO", "ManifDest", "" },
    { teManifDestDesconhecimento, "210220", "Desconhecimento da Operacao", "DESCONHECIMENTO DA OPERAÇÃO", "ManifDest", "" },
    { teManifDestOperNaoRealizada, "210240", "Operacao nao Realizada", "OPERAÇÃO NÃO REALIZADA", "ManifDest", "" },
    { tePedProrrog1, "111500", "Pedido de Prorrogacao", "PEDIDO DE PRORROGAÇÃO", "Prorrogacao", "" },
    { tePedProrrog2, "111501", "Pedido de Prorrogacao", "PEDIDO DE PRORROGAÇÃO", "Prorrogacao", "" },
    { teCanPedProrrog1, "111502", "Cancelamento de Pedido de Prorrogacao", "CANCELAMENTO DE PEDIDO DE PRORROGAÇÃO", "Prorrogacao", "" },
    { teCanPedProrrog2, "111503", "Cancelamento de Pedido de Prorrogacao", "CANCELAMENTO DE PEDIDO DE PRORROGAÇÃO", "Prorrogacao", "" },
    { teComprEntregaNFe, "110130", "Comprovante de Entrega da NF-e", "COMPROVANTE DE ENTREGA", "Entrega", "" },
    { teCancComprEntregaNFe, "110131", "Cancelamento Comprovante de Entrega da NF-e", "CANCELAMENTO DO COMPROVANTE DE ENTREGA", "Entrega", "" },
    { teInsucessoEntregaNFe, "110192", "Insucesso na Entrega da NF-e", "INSUCESSO NA ENTREGA", "Entrega", "" },
    { teCancInsucessoEntregaNFe, "110193", "Cancelamento Insucesso na Entrega da NF-e", "CANCELAMENTO DO INSUCESSO NA ENTREGA", "Entrega", "" },
};
// clang-format on

const TLinha* Linha(TTipoEventoNFe aTipo)
{
    // Rows are matched by Tipo, not indexed by it, because they are not in enum order: teCancSubst
    // is the third row but has the value 8.
    for (const auto& l : TABELA)
        if (l.Tipo == aTipo)
            return &l;
    return nullptr;
}

} // namespace

QString TDadosTipoEvento::Codigo(TTipoEventoNFe aTipo)
{
    auto l = Linha(aTipo);
    return l ? QString::fromLatin1(l->Codigo) : QString();
}

TTipoEventoNFe TDadosTipoEvento::DeCodigo(const QString& aCodigo)
{
    // Whitespace around the code is ignored and the rest must match whole: " 110111 " gives
    // teCancelamento, "11011" gives teNaoMapeado.
    for (const auto& l : TABELA)
        if (aCodigo.trimmed() == QLatin1String(l.Codigo))
            return l.Tipo;
    return teNaoMapeado;
}

// tePedProrrog1 and tePedProrrog2 share one text, as do their two cancellations, so a description
// cannot lead back to a single type; the code can.
QString TDadosTipoEvento::Descricao(TTipoEventoNFe aTipo)
{
    auto l = Linha(aTipo);
    return l ? QString::fromUtf8(l->Descricao) : QString();
}

QString TDadosTipoEvento::Titulo(TTipoEventoNFe aTipo)
{
    auto l = Linha(aTipo);
    return l ? QString::fromUtf8(l->Titulo) : QString();
}

QString TDadosTipoEvento::Pasta(TTipoEventoNFe aTipo)
{
    auto l = Linha(aTipo);
    return l ? QString::fromUtf8(l->Pasta) : QString();
}

QString TDadosTipoEvento::SchemaDetalhe(TTipoEventoNFe aTipo)
{
    auto l = Linha(aTipo);
    return l ? QString::fromLatin1(l->Schema) : QString();
}

// Names the four types one by one, so a new manifestation type must be added here too.
bool TDadosTipoEvento::IsManifestacaoDestinatario(TTipoEventoNFe aTipo)
{
    return aTipo == teManifDestConfirmacao || aTipo == teManifDestCiencia || aTipo == teManifDestDesconhecimento
        || aTipo == teManifDestOperNaoRealizada;
}
