/*
 * Rethrows a caught error with a prefix, choosing the class by kind so catches by class still
 * match. An EAbort would leave as plain EErro, so ComPrefixo never sends one.
 */
#include "EErro.h"

#include "ERecusaCampo.h"

void RelancarComPrefixo(const std::exception& e, const QString& aPrefixo)
{
    const auto* erro = dynamic_cast<const EErro*>(&e);
    if (!erro)
        throw EErro(aPrefixo + QString::fromUtf8(e.what()));
    const QString texto = aPrefixo + erro->Mensagem();
    switch (erro->Tipo()) {
    case TTipoErro::teCampo:
        throw ERecusaCampo(texto, erro->Coluna());
    case TTipoErro::teChaveDuplicada:
        throw EChaveDuplicada(texto);
    default:
        throw EErro(texto, erro->Tipo(), erro->Codigo(), erro->Coluna());
    }
}
