#include "TSqlNfe.h"

#include "core/EErro.h"
#include "data/TFactoryDataset.h"
#include "data/TdmDados.h"

iDatasetPtr TSqlNfe::Novo()
{
    iDatasetPtr ds = TFactoryDataset::New();
    ds->Connection(TdmDados::Conexao());
    return ds;
}

iDatasetPtr TSqlNfe::doComChave(const QString& aSql, int aIdEmpresa, int aSerie, int aNumero, const QString& aAmbiente)
{
    iDatasetPtr ds = Novo();
    ds->Sql(aSql)
        .ParamInteger(QStringLiteral("ID"), aIdEmpresa)
        .ParamInteger(QStringLiteral("SERIE"), aSerie)
        .ParamInteger(QStringLiteral("NUMERO"), aNumero)
        .ParamString(QStringLiteral("AMBIENTE"), aAmbiente);
    return ds;
}

int TSqlNfe::EmpresaEmUso()
{
    TdmDados* dm = TdmDados::Instancia();
    if (!dm)
        throw EErro(QStringLiteral("Módulo de dados não criado: sem conexão com o banco de dados !"));
    return dm->fIdEmpresaEmissora;
}

QString TSqlNfe::doIdentificacao(int aNumero, int aSerie)
{
    return QStringLiteral("NF-e nº %1 série %2").arg(aNumero, 6, 10, QLatin1Char('0')).arg(aSerie);
}
