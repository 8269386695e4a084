#include "TSituacaoNfe.h"

namespace {

struct TLinhaSituacao
{
    TStatusNfe Status;
    QChar Letra;
    const char* Legenda;
};

const TLinhaSituacao kSituacoes[] = {
    { TStatusNfe::tnfEmDigitacao, QLatin1Char('A'), "DIGITAÇÃO" },
    { TStatusNfe::tnfAutorizada, QLatin1Char('E'), "AUTORIZADA" },
    { TStatusNfe::tnfCancelada, QLatin1Char('C'), "CANCELADA" },
    { TStatusNfe::tnfTimeout, QLatin1Char('T'), "TIMEOUT" },
    { TStatusNfe::tnfDenegada, QLatin1Char('D'), "DENEGADA" },
    { TStatusNfe::tnfProcessando, QLatin1Char('P'), "FILA DA SEFAZ" },
    { TStatusNfe::tnfConsumoIndevido, QLatin1Char('I'), "CONSUMO INDEVIDO" },
    { TStatusNfe::tnfDuplicada, QLatin1Char('R'), "DUPLICADA" },
};

} // namespace

TStatusNfe TSituacaoNfe::doStatusNfe(const QString& aStatus)
{
    const QString letra = aStatus.trimmed().toUpper(); // CHAR(1) may come back padded
    if (letra.size() == 1)
        for (const TLinhaSituacao& s : kSituacoes)
            if (s.Letra == letra.at(0))
                return s.Status;
    return TStatusNfe::tnfNone;
}

QString TSituacaoNfe::doLetra(TStatusNfe aStatus)
{
    for (const TLinhaSituacao& s : kSituacoes)
        if (s.Status == aStatus)
            return QString(s.Letra);
    return QString();
}

QString TSituacaoNfe::doLegenda(TStatusNfe aStatus)
{
    for (const TLinhaSituacao& s : kSituacoes)
        if (s.Status == aStatus)
            return QString::fromUtf8(s.Legenda);
    return QString();
}

bool TSituacaoNfe::IsProcessada(TStatusNfe aStatus)
{
    return aStatus == TStatusNfe::tnfAutorizada || aStatus == TStatusNfe::tnfCancelada
        || aStatus == TStatusNfe::tnfDenegada;
}

bool TSituacaoNfe::IsAguardaConsulta(TStatusNfe aStatus)
{
    return aStatus == TStatusNfe::tnfTimeout || aStatus == TStatusNfe::tnfProcessando
        || aStatus == TStatusNfe::tnfConsumoIndevido || aStatus == TStatusNfe::tnfDuplicada;
}

bool TSituacaoNfe::IsCStatDenegado(int aCStat) { return aCStat == 110 || (aCStat >= 301 && aCStat <= 303); }

bool TSituacaoNfe::doTransicao(
    TStatusNfe aAtual, TEventoNfe aEvento, TStatusNfe& aNovo, int aCStat, TStatusNfe aEscolhido)
{
    using S = TStatusNfe;
    using E = TEventoNfe;
    if (aEvento == E::teAjuste) {
        if (aEscolhido == S::tnfNone)
            return false;
        aNovo = aEscolhido;
        return true;
    }
    if (aEvento == E::teCriacao) {
        if (aAtual != S::tnfNone)
            return false;
        aNovo = S::tnfEmDigitacao;
        return true;
    }
    if (aAtual == S::tnfEmDigitacao) {
        switch (aEvento) {
        case E::teAutorizacao:
            aNovo = IsCStatAutorizado(aCStat) ? S::tnfAutorizada
                : IsCStatDenegado(aCStat)     ? S::tnfDenegada
                                              : S::tnfEmDigitacao;
            return true;
        case E::teFalhaComunicacao:
            aNovo = S::tnfTimeout;
            return true;
        case E::teLoteEmProcessamento:
            aNovo = S::tnfProcessando;
            return true;
        case E::teConsumoIndevido:
            aNovo = S::tnfConsumoIndevido;
            return true;
        case E::teDuplicidade:
            aNovo = S::tnfDuplicada;
            return true;
        case E::teErroEnvio:
            aNovo = S::tnfEmDigitacao;
            return true;
        default:
            return false;
        }
    }
    if (IsAguardaConsulta(aAtual) && aEvento == E::teConsulta) {
        aNovo = IsCStatAutorizado(aCStat) ? S::tnfAutorizada
            : IsCStatDenegado(aCStat)     ? S::tnfDenegada
            : aCStat == 217               ? S::tnfEmDigitacao
                                          : aAtual;
        return true;
    }
    if (aAtual == S::tnfAutorizada && aEvento == E::teCancelamento) {
        aNovo = S::tnfCancelada;
        return true;
    }
    return false;
}
