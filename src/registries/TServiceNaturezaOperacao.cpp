#include "TServiceNaturezaOperacao.h"

#include "TServiceCadastro.h"
#include "core/EErro.h"
#include "data/TFactoryDataset.h"
#include "data/THelperPesquisa.h"
#include "data/TdmDados.h"

void TServiceNaturezaOperacao::doConsultar(const QString& aTermo, TClientDataSet& aCDS, int aLimite)
{
    auto ds = TFactoryDataset::New();
    ds->Connection(TdmDados::Conexao()).Select(QStringLiteral("*")).From(QStringLiteral("TB_NATOPERACAO"));
    if (!aTermo.isEmpty())
        ds->Where(THelperPesquisa::doCondicaoContem(QStringLiteral("DESCRICAO"), QStringLiteral("DESCRICAO")))
            .ParamString(QStringLiteral("DESCRICAO"), THelperPesquisa::doContem(aTermo));
    ds->OrderAsc(QStringLiteral("DESCRICAO")).Limit(aLimite).OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, QStringLiteral("ID_NATOPERACAO"));
}

void TServiceNaturezaOperacao::doExcluir(int aId)
{
    TFactoryDataset::New()
        ->Connection(TdmDados::Conexao())
        .Sql(QStringLiteral("DELETE FROM TB_NATOPERACAO WHERE ID_NATOPERACAO = :ID"))
        .ParamInteger(QStringLiteral("ID"), aId)
        .ExecSQL();
}

namespace {

int Chave(const TClientDataSet& aCDS)
{
    const TField& f = aCDS.FieldByName(QStringLiteral("ID_NATOPERACAO"));
    return f.IsNull() ? 0 : f.AsInteger();
}

} // namespace

void TServiceNaturezaOperacao::doNovoRegistro(TClientDataSet& aCDS)
{
    if (!aCDS.Active())
        TdmDados::NovoDataset()->Sql(QStringLiteral("SELECT * FROM TB_NATOPERACAO WHERE 1 = 0")).OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, QStringLiteral("ID_NATOPERACAO"));
    aCDS.Append();
}

void TServiceNaturezaOperacao::doValidar(TClientDataSet& aCDS)
{
    const QString descricao = aCDS.FieldByName(QStringLiteral("DESCRICAO")).AsString().trimmed();
    if (descricao.isEmpty())
        throw EErro(QStringLiteral("Informe a DESCRIÇÃO !"));
    if (descricao.size() > TamanhoDescricao)
        throw EErro(QStringLiteral("DESCRIÇÃO deve possuir no máximo %1 caracteres (tem %2) !")
                        .arg(TamanhoDescricao)
                        .arg(descricao.size()));
    auto ds = TFactoryDataset::New();
    ds->Connection(TdmDados::Conexao())
        .Select(QStringLiteral("ID_NATOPERACAO, DESCRICAO"))
        .From(QStringLiteral("TB_NATOPERACAO"))
        .Where(THelperPesquisa::doExpressao(QStringLiteral("DESCRICAO")) + QStringLiteral(" = :DESCRICAO"))
        .ParamString(QStringLiteral("DESCRICAO"), THelperPesquisa::doNormaliza(descricao));
    const std::unique_ptr<TClientDataSet> iguais = ds->OpenSQLToCDS();
    const int proprio = Chave(aCDS);
    for (iguais->First(); !iguais->Eof(); iguais->Next())
        if (iguais->FieldByName(QStringLiteral("ID_NATOPERACAO")).AsInteger() != proprio || proprio == 0)
            throw EErro(QStringLiteral("Esta natureza da operação já está cadastrada: %1 - %2 !")
                            .arg(iguais->FieldByName(QStringLiteral("ID_NATOPERACAO")).AsString(),
                                iguais->FieldByName(QStringLiteral("DESCRICAO")).AsString().trimmed()));
}

int TServiceNaturezaOperacao::doGravar(TClientDataSet& aCDS, bool aInserindo)
{
    if (aCDS.State() == TDataSetState::dsBrowse)
        aCDS.Edit();
    TField& descricao = aCDS.FieldByName(QStringLiteral("DESCRICAO"));
    if (!descricao.IsNull()) {
        const QString umaLinha = descricao.AsString().simplified().toUpper();
        if (umaLinha != descricao.AsString())
            descricao.SetValue(umaLinha);
    }
    doValidar(aCDS);
    TServiceCadastro::doGravarRegistro(
        aCDS, QStringLiteral("TB_NATOPERACAO"), QStringLiteral("ID_NATOPERACAO"), aInserindo, true);
    return Chave(aCDS);
}
