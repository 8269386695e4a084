#include "TTabelaIbpt.h"

#include "data/TClientDataSet.h"

void TTabelaIbpt::doAdicionar(const QString& aCodigo, const TAliquotasIbpt& aAliquotas)
{
    const QString chave = aCodigo.toUpper();
    if (!fLinhas.contains(chave))
        fLinhas.insert(chave, aAliquotas);
}

void TTabelaIbpt::doCarregar(const TClientDataSet& aCDS)
{
    fLinhas.clear();
    const TField* codigo = aCDS.FindField(QStringLiteral("ID_CODIGO"));
    if (!codigo)
        return;
    const int colunas[4] = {
        aCDS.FindField(QStringLiteral("ALIQ_NACIONAL")) ? aCDS.FindField(QStringLiteral("ALIQ_NACIONAL"))->Index() : -1,
        aCDS.FindField(QStringLiteral("ALIQ_IMPORTADO")) ? aCDS.FindField(QStringLiteral("ALIQ_IMPORTADO"))->Index()
                                                         : -1,
        aCDS.FindField(QStringLiteral("ALIQ_ESTADUAL")) ? aCDS.FindField(QStringLiteral("ALIQ_ESTADUAL"))->Index() : -1,
        aCDS.FindField(QStringLiteral("ALIQ_MUNICIPAL")) ? aCDS.FindField(QStringLiteral("ALIQ_MUNICIPAL"))->Index()
                                                         : -1,
    };
    const auto valor
        = [&](int aLinha, int aColuna) { return aColuna < 0 ? 0.0 : aCDS.Valor(aLinha, aColuna).toDouble(); };
    for (int linha = 0; linha < aCDS.RecordCount(); ++linha) {
        TAliquotasIbpt a;
        a.ALIQ_NACIONAL = valor(linha, colunas[0]);
        a.ALIQ_IMPORTADO = valor(linha, colunas[1]);
        a.ALIQ_ESTADUAL = valor(linha, colunas[2]);
        a.ALIQ_MUNICIPAL = valor(linha, colunas[3]);
        doAdicionar(aCDS.Valor(linha, codigo->Index()).toString(), a);
    }
}

const TAliquotasIbpt* TTabelaIbpt::doLocalizar(const QString& aNcm) const
{
    auto it = fLinhas.constFind(aNcm.toUpper());
    return it == fLinhas.cend() ? nullptr : &*it;
}
