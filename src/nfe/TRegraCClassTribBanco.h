#pragma once

#include "data/iConexao.h"
#include "iRegraCClassTrib.h"

#include <QHash>

// The rule read from TB_REF_CCLASSTRIB_IBS_CBS once per code and then kept: the item window recalculates
// on every edit it leaves, and the table changes only when it is downloaded again (then doLimparCache).
class TRegraCClassTribBanco : public iRegraCClassTrib
{
public:
    // Without a connection, the shared one of the data module.
    explicit TRegraCClassTribBanco(iConexaoPtr aConexao = nullptr);
    int doIndGIbsCbs(const QString& aCClassTrib) override;
    void doLimparCache() { fCache.clear(); }
    int Consultas() const { return fConsultas; }

private:
    iConexaoPtr fConexao;
    QHash<QString, int> fCache;
    int fConsultas = 0;
};
