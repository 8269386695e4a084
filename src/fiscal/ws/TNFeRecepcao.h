/*
 * Keeps the inputs, results and note list of one lot submission, whose answer is read according to
 * Sincrono.
 */
#pragma once

#include "TDFeWebService.h"
#include "TRetornoCabecalho.h"

#include <QDateTime>

// Authorization: sends the lot (enviNFe) synchronously or asynchronously.
class TNFeRecepcao : public TDFeWebService, public TRetornoCabecalho
{
public:
    TNFeRecepcao(TContextoWebService& aContexto, TNotasFiscais& aNotas)
        : TDFeWebService(aContexto, TServicoNFe::Autorizacao)
        , fNotas(aNotas)
    {
    }

    static constexpr int MAXIMO_NFE = 50;
    // Compared with the size of the whole enviNFe message, not of each note.
    static constexpr int TAMANHO_MAXIMO = 512000;

    QString Lote;
    // Decides indSinc in the request and also how TratarResposta reads the answer, so it must not
    // change between the two.
    bool Sincrono = false;
    bool Zipado = false;

    QDateTime dhRecbto;
    QString Recibo;
    int TMed = 0;
    QString Protocolo;
    QString chNFe;

    void Clear() override;

protected:
    QString UFServico() const override;
    QString GerarPrefixoArquivo() const override;
    void DefinirDadosMsg() override;
    bool TratarResposta() override;
    int CodigoStatus() const override { return cStat; }
    QString GerarMsgLog() const override;

private:
    // Not owned: the list must outlive this object, and synchronous answers modify its notes.
    TNotasFiscais& fNotas;
    QString fPrefixoResposta;
};
