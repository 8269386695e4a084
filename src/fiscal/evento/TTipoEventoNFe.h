#pragma once

#include <QString>

// Event types of the NF-e standard, in the standard's order. The system sends teCCe and teCancelamento;
// the others keep their codes so that stored documents of any type can be read.
enum TTipoEventoNFe : int {
    teNaoMapeado,
    teCCe,
    teCancelamento,
    teManifDestConfirmacao,
    teManifDestCiencia,
    teManifDestDesconhecimento,
    teManifDestOperNaoRealizada,
    teEPECNFe,
    teCancSubst,
    tePedProrrog1,
    tePedProrrog2,
    teCanPedProrrog1,
    teCanPedProrrog2,
    teComprEntregaNFe,
    teCancComprEntregaNFe,
    teInsucessoEntregaNFe,
    teCancInsucessoEntregaNFe,
};

// What the model knows of each type.
struct TDadosTipoEvento
{
    // 6-digit code of tpEvento ("110111").
    static QString Codigo(TTipoEventoNFe aTipo);
    // Type of a code; teNaoMapeado for an unknown code.
    static TTipoEventoNFe DeCodigo(const QString& aCodigo);
    // Text of descEvento ("Cancelamento").
    static QString Descricao(TTipoEventoNFe aTipo);
    // Title of the printed event ("CANCELAMENTO DE NF-e").
    static QString Titulo(TTipoEventoNFe aTipo);
    // Folder literal of the event files ("Cancelamento").
    static QString Pasta(TTipoEventoNFe aTipo);
    // Name of the detail schema ("e110111"); empty when the system has none for the type.
    static QString SchemaDetalhe(TTipoEventoNFe aTipo);
    // Recipient's manifestation events (their author is always the recipient's CNPJ).
    static bool IsManifestacaoDestinatario(TTipoEventoNFe aTipo);
};
