#pragma once

#include "data/TClientDataSet.h"

#include <QDateTime>
#include <QString>
#include <functional>

// The CST / cClassTrib table of IBS and CBS (TB_REF_CCLASSTRIB_IBS_CBS), downloaded from the maker's REST
// API ("/tributacao/cclasstrib") and refreshed every 30 days.
class TServiceCstCClassTrib
{
public:
    // True for an empty table or when the row read was written 30 or more whole days before aAgora.
    static bool PodeAtualizar(const QDateTime& aAgora = QDateTime::currentDateTime());
    static QString ProcurarDescricaoCST(const QString& aCst);
    static bool ProcurarCClasstrib(const QString& aCst,
        const QString& aCClasstrib,
        QString& aDescricao,
        QString& aRedacao,
        QString& aNomeCClasstrib);
    static void doConsultaFull(const QString& aCst,
        const QString& aDescricaoCst,
        TClientDataSet& aCDS,
        const QString& aNomeCClasstrib,
        const QString& aCClasstrib);
    static void doConsultar(const QString& aTermo, TClientDataSet& aCDS, int aLimite = 0);
    static void doConsultarCClasstrib(const QString& aCClassTrib, TClientDataSet& aCDS);

    // Writes the rows of an answer ({"result": [...]}) with an upsert keyed by CCLASSTRIB, each on its own;
    // returns the number of rows written. A row that cannot be written stops with
    // "ERRO - CCLASSTRIB: " + code + "\r\n" + reason; rows written before stay.
    static int doAtualizarTabela(const QByteArray& aJson, const QDateTime& aAgora = QDateTime::currentDateTime());
    // GET of the table; "Requisição retornou vazia " for a status other than 200 or an empty body.
    static QByteArray doBaixarTabela();
    // Download and write without questions (start-up refresh); nothing without internet. Returns the
    // number of rows written (-1 when there was no internet).
    static int AtualizacaoAutomatica();

    // Time-out of the download (none is fixed for it; a stalled server must not hold the start-up).
    static inline int fTempoLimiteMs = 60000;
};
