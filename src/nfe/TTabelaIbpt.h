#pragma once

#include <QHash>
#include <QString>

class TClientDataSet;

struct TAliquotasIbpt
{
    double ALIQ_NACIONAL = 0;
    double ALIQ_IMPORTADO = 0;
    double ALIQ_ESTADUAL = 0;
    double ALIQ_MUNICIPAL = 0;
};

// The IBPT table in memory, looked up by NCM ignoring letter case; the first row of a code wins (the ex
// and the kind of code are not compared).
class TTabelaIbpt
{
public:
    void doAdicionar(const QString& aCodigo, const TAliquotasIbpt& aAliquotas);
    // Every row of the reference data module's copy (cdsIBPT: ID_CODIGO and the four ALIQ_ columns).
    void doCarregar(const TClientDataSet& aCDS);
    const TAliquotasIbpt* doLocalizar(const QString& aNcm) const;
    int Quantidade() const { return int(fLinhas.size()); }

private:
    QHash<QString, TAliquotasIbpt> fLinhas;
};
