/*
 * Searches, checks, saves, deletes and imports the clients of TB_PESSOA, which belong to an
 * emitter through ID_EMPRESA. An edited row goes through doGravar, which normalises it, has
 * doValidar check it and hands it to TServiceCadastro. An imported NF-e takes another path:
 * doImportarClientesXML loads each file and doGravarCliente builds its own INSERT, without
 * doValidar. Both paths look for duplicates with doIdDocumentoExistente and take new keys through
 * TGeradorChave. A refused field is raised as an exception naming its column, so that the caller
 * can lead the user to it.
 */
#include "TServiceCliente.h"

#include "TServiceCadastro.h"
#include "TValidadorCadastro.h"
#include "core/ERecusaCampo.h"
#include "data/TFactoryDataset.h"
#include "data/TGeradorChave.h"
#include "data/THelperDataSet.h"
#include "data/THelperPesquisa.h"
#include "data/TServiceGeral.h"
#include "data/TdmDados.h"
#include "fiscal/model/TNotasFiscais.h"

#include <QFileInfo>

namespace {

// Assigns only when the text really differs, so an already normalised field is not touched and
// does not count as changed. Missing and null fields are left as they are.
void normaliza(TClientDataSet& aCDS, const char* aCampo, const QString& aValor)
{
    TField* f = aCDS.FindField(QLatin1String(aCampo));
    if (f && !f->IsNull() && f->AsString() != aValor)
        f->SetValue(aValor);
}
} // namespace

// Without a data module the answer is 0, and the searches then filter on emitter 0.
int TServiceCliente::IdEmpresaAtual()
{
    TdmDados* dm = TdmDados::Instancia();
    return dm ? dm->fIdEmpresaEmissora : 0;
}

void TServiceCliente::doConsultarClientes(const QString& aTermo, TClientDataSet& aCDS, int aLimite)
{
    auto d = TdmDados::NovoDataset();
    d->Select(QStringLiteral("*"))
        .From(QStringLiteral("TB_PESSOA"))
        .Where(QStringLiteral("ID_EMPRESA = :ID_EMPRESA"))
        .ParamInteger(QStringLiteral("ID_EMPRESA"), IdEmpresaAtual());
    // The parentheses around the OR group matter: without them the alternatives would escape the
    // ID_EMPRESA condition and bring in clients of other emitters. The document term is cut to 14
    // characters before its punctuation is dropped, so "11.222.333/0001-81" is searched as
    // "11.222.333/000", that is, by its first 11 digits.
    if (!aTermo.isEmpty())
        // case, accents and punctuation left out on both sides: "11.222.333" finds the stored digits
        d->WhereAdd(QStringLiteral("AND (%1 OR %2 OR %3)")
                        .arg(THelperPesquisa::doCondicaoContem(QStringLiteral("NOME"), QStringLiteral("NOME")),
                            THelperPesquisa::doCondicaoContem(QStringLiteral("CNPJ_CPF"), QStringLiteral("CNPJ")),
                            THelperPesquisa::doCondicaoContem(QStringLiteral("EMAIL"), QStringLiteral("EMAIL"))))
            .ParamString(QStringLiteral("NOME"), THelperPesquisa::doContem(aTermo))
            .ParamString(QStringLiteral("CNPJ"), THelperPesquisa::doContem(aTermo.left(14)))
            .ParamString(QStringLiteral("EMAIL"), THelperPesquisa::doContem(aTermo));
    d->OrderAsc(QStringLiteral("NOME")).Limit(aLimite).OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, QStringLiteral("ID_PESSOA"));
}

// No emitter filter is applied here: the key alone picks the row, so the caller may receive a
// client of an emitter other than the current one.
void TServiceCliente::doConsultarPorId(int aIdPessoa, TClientDataSet& aCDS)
{
    TdmDados::NovoDataset()
        ->Sql(QStringLiteral("SELECT * FROM TB_PESSOA WHERE ID_PESSOA= :ID"))
        .ParamInteger(QStringLiteral("ID"), aIdPessoa)
        .OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, QStringLiteral("ID_PESSOA"));
}

void TServiceCliente::doExcluir(int aId)
{
    // The notes are counted before the DELETE, and the exception leaves the client in place.
    // Clearing ATIVO has the effect the message promises, since doPesquisaAutoComplete asks for
    // ATIVO = 'S'.
    if (TdmDados::NovoDataset()
            ->Sql(QStringLiteral("SELECT COUNT(*) FROM TB_NFE WHERE ID_PESSOA = :ID"))
            .ParamInteger(QStringLiteral("ID"), aId)
            .ToResultInteger()
        > 0)
        throw EErro(QStringLiteral("Esse cliente possui NF-e gravada e não pode ser excluído !\r\n\r\n"
                                   "Para não oferecê-lo mais nas notas, desmarque \"Ativo\" no cadastro."));
    TdmDados::NovoDataset()
        ->Sql(QStringLiteral("DELETE FROM TB_PESSOA WHERE ID_PESSOA = :ID"))
        .ParamInteger(QStringLiteral("ID"), aId)
        .ExecSQL();
}

// Looks for the document in two steps: the query narrows the emitter's clients by the last two
// characters, then the loop compares the normalised documents in full. A stored
// "11.222.333/0001-81" passes the LIKE '%81' and then equals 11222333000181. Returns the id of the
// first match, or 0 for none and for an empty document. aIdPessoaIgnorar keeps a client being
// edited from matching itself.
int TServiceCliente::doIdDocumentoExistente(const QString& aDocumento, int aIdEmpresa, int aIdPessoaIgnorar)
{
    const QString documento = TValidadorCadastro::doDocumento(aDocumento);
    if (documento.isEmpty())
        return 0;
    auto d = TdmDados::NovoDataset();
    d->Sql(
         QStringLiteral("SELECT ID_PESSOA, CNPJ_CPF FROM TB_PESSOA WHERE ID_EMPRESA = :ID AND ID_PESSOA <> :PESSOA AND "
                        "CNPJ_CPF LIKE :FIM"))
        .ParamInteger(QStringLiteral("ID"), aIdEmpresa)
        .ParamInteger(QStringLiteral("PESSOA"), aIdPessoaIgnorar)
        // Rows typed with punctuation still end in the same last two digits.
        .ParamString(QStringLiteral("FIM"), QLatin1Char('%') + documento.right(2));
    const std::unique_ptr<TClientDataSet> rows = d->OpenSQLToCDS();
    for (rows->First(); !rows->Eof(); rows->Next())
        if (TValidadorCadastro::doDocumento(rows->FieldByName(QStringLiteral("CNPJ_CPF")).AsString()) == documento)
            return rows->FieldByName(QStringLiteral("ID_PESSOA")).AsInteger();
    return 0;
}

// Compares the text exactly as given, unlike doIdDocumentoExistente, and looks only at the current
// emitter. The caller must pass the document in the form in which it is stored.
bool TServiceCliente::IsDocumentoJaExiste(const QString& aDocumento)
{
    return TdmDados::NovoDataset()
               ->Sql(QStringLiteral("SELECT COUNT(*) FROM TB_PESSOA WHERE CNPJ_CPF = :CNPJ AND ID_EMPRESA = :ID"))
               .ParamString(QStringLiteral("CNPJ"), aDocumento)
               .ParamInteger(QStringLiteral("ID"), IdEmpresaAtual())
               .ToResultInteger()
        > 0;
}

// Feeds the choice of a client while typing: only active clients of the current emitter, and only
// the listed columns. The key is not marked here, unlike in doConsultarClientes, so the result is
// not prepared for doGravar.
void TServiceCliente::doPesquisaAutoComplete(const QString& aTermo, TClientDataSet& aCDS, int aLimite)
{
    auto d = TdmDados::NovoDataset();
    d->Select(QStringLiteral("DISTINCT ID_PESSOA, NOME, UF, CNPJ_CPF, CONSUMIDOR_FINAL, CONTRIBUINTE"))
        .From(QStringLiteral("TB_PESSOA"))
        .Where(QStringLiteral("ID_EMPRESA = :ID_EMPRESA AND ATIVO = 'S'"))
        .ParamInteger(QStringLiteral("ID_EMPRESA"), IdEmpresaAtual());
    // The OR group is in parentheses so that the emitter and ATIVO conditions hold for both
    // alternatives.
    if (!aTermo.isEmpty())
        d->WhereAdd(QStringLiteral("AND (%1 OR %2)")
                        .arg(THelperPesquisa::doCondicaoContem(QStringLiteral("NOME"), QStringLiteral("NOME")),
                            THelperPesquisa::doCondicaoContem(QStringLiteral("CNPJ_CPF"), QStringLiteral("CNPJ"))))
            .ParamString(QStringLiteral("NOME"), THelperPesquisa::doContem(aTermo))
            .ParamString(QStringLiteral("CNPJ"), THelperPesquisa::doContem(aTermo.left(14)));
    d->OrderAsc(QStringLiteral("NOME")).Limit(aLimite).OpenSQL(&aCDS);
}

// Starting values of a new client: active, a client and not a supplier, a legal entity, not a
// contributor. The dataset must already be in insert or edit state, as doNovoRegistro leaves it
// after Append. ID_EMPRESA is not set here; doGravar fills it in when saving.
void TServiceCliente::doPreencheNovoRegistro(TClientDataSet& aCDS)
{
    aCDS.FieldByName(QStringLiteral("ATIVO")).SetValue(QStringLiteral("S"));
    aCDS.FieldByName(QStringLiteral("CLIENTE")).SetValue(QStringLiteral("S"));
    aCDS.FieldByName(QStringLiteral("FORNECEDOR")).SetValue(QStringLiteral("N"));
    aCDS.FieldByName(QStringLiteral("TIPO_PESSOA")).SetValue(QStringLiteral("J"));
    aCDS.FieldByName(QStringLiteral("CONTRIBUINTE")).SetValue(QStringLiteral("N"));
    aCDS.FieldByName(QStringLiteral("CONSUMIDOR_FINAL")).SetValue(0);
}

void TServiceCliente::doNovoRegistro(TClientDataSet& aCDS)
{
    // The condition 1 = 0 brings no rows but gives the dataset its columns, which Append and the
    // starting values need. A dataset that is already open keeps its rows and gets the new one
    // added.
    if (!aCDS.Active())
        TdmDados::NovoDataset()->Sql(QStringLiteral("SELECT * FROM TB_PESSOA WHERE 1 = 0")).OpenSQL(&aCDS);
    TServiceCadastro::doMarcaChave(aCDS, QStringLiteral("ID_PESSOA"));
    aCDS.Append();
    doPreencheNovoRegistro(aCDS);
}

// Checks the row in a fixed order and raises ERecusaCampo at the first failure, with the column to
// go to. Required fields come first, then the rules on the document, the city and the state
// registration, then the delivery address, and last the duplicate search, which needs the
// database. What does not prevent saving is returned as a list of warnings. It expects the row
// normalised, as doGravar does before calling it.
QStringList TServiceCliente::doValidar(TClientDataSet& aCDS, int aIdEmpresa)
{
    if (TextoDoCampo(aCDS, "NOME").isEmpty())
        throw ERecusaCampo(QStringLiteral("Informe a RAZÃO SOCIAL !"), QStringLiteral("NOME"));
    if (TextoDoCampo(aCDS, "CNPJ_CPF").isEmpty())
        throw ERecusaCampo(QStringLiteral("Informe a CNPJ/CPF !"), QStringLiteral("CNPJ_CPF"));
    // a wrong check digit is told while the user is still at the document, not after the whole address
    if (const QString e
        = TValidadorCadastro::doVerificaDocumento(TValidadorCadastro::doDocumento(TextoDoCampo(aCDS, "CNPJ_CPF")));
        !e.isEmpty())
        throw ERecusaCampo(e, QStringLiteral("CNPJ_CPF"));
    // The length is measured on the stored text, so the hyphen must be gone by now: "01310-10" has
    // 8 characters but only 7 digits, and is refused once doGravar has stripped it.
    if (aCDS.FieldByName(QStringLiteral("CEP")).AsString().size() < 8)
        throw ERecusaCampo(QStringLiteral("Informe o CEP !"), QStringLiteral("CEP"));
    if (TextoDoCampo(aCDS, "ENDERECO").isEmpty())
        throw ERecusaCampo(QStringLiteral("Informe a RUA !"), QStringLiteral("ENDERECO"));
    if (TextoDoCampo(aCDS, "NUMERO").isEmpty())
        throw ERecusaCampo(QStringLiteral("Informe o NÚMERO !"), QStringLiteral("NUMERO"));
    // A city code of "0" counts as not filled in, the same as an empty one.
    if (TextoDoCampo(aCDS, "CIDADE").isEmpty() || TextoDoCampo(aCDS, "CIDADE") == QLatin1String("0"))
        throw ERecusaCampo(QStringLiteral("Informe o CÓDIGO IBGE !"), QStringLiteral("CIDADE"));
    if (TextoDoCampo(aCDS, "MUNICIPIO").isEmpty())
        throw ERecusaCampo(QStringLiteral("Informe o CIDADE !"), QStringLiteral("CIDADE"));
    if (TextoDoCampo(aCDS, "BAIRRO").isEmpty())
        throw ERecusaCampo(QStringLiteral("Informe o BAIRRO !"), QStringLiteral("BAIRRO"));
    QStringList avisos;
    const bool contribuinte = TextoDoCampo(aCDS, "CONTRIBUINTE") == QLatin1String("S");
    // Only a warning: this line alone does not stop the save, and the text reaches the caller
    // through doGravar's result.
    if (contribuinte && TextoDoCampo(aCDS, "IE_RG").isEmpty())
        avisos << QStringLiteral("Cliente contribuinte de ICMS faltando Inscrição Estadual !");

    // The authority refuses an NF-e whose recipient fails any of these.
    const QString documento = TValidadorCadastro::doDocumento(TextoDoCampo(aCDS, "CNPJ_CPF"));
    QString erro = TValidadorCadastro::doVerificaDocumento(documento);
    QString coluna = QStringLiteral("CNPJ_CPF");
    // Keeps the first error and its column; later calls change nothing once erro is filled. The
    // tests of erro before the calls below also spare the remaining checks.
    const auto proxima = [&erro, &coluna](const QString& aErro, const char* aColuna) {
        if (erro.isEmpty() && !aErro.isEmpty()) {
            erro = aErro;
            coluna = QLatin1String(aColuna);
        }
    };
    if (!TValidadorCadastro::IsUFValida(TextoDoCampo(aCDS, "UF")))
        proxima(QStringLiteral("Informe a UF do Cliente !"), "CIDADE");
    if (erro.isEmpty())
        proxima(
            TValidadorCadastro::doVerificaMunicipio(TextoDoCampo(aCDS, "CIDADE"), TextoDoCampo(aCDS, "UF")), "CIDADE");
    // Only a legal entity's registration is a state registration; a person's is the identity card.
    if (erro.isEmpty() && (TextoDoCampo(aCDS, "TIPO_PESSOA") != QLatin1String("F") || contribuinte))
        proxima(TValidadorCadastro::doVerificaIE(TextoDoCampo(aCDS, "IE_RG"), TextoDoCampo(aCDS, "UF")), "IE_RG");
    // The delivery address is optional: an empty document or an empty or "0" city is skipped, and
    // a filled one must pass the same rules as the main address. The prefix tells the user which
    // of the two addresses is meant.
    if (erro.isEmpty() && !TextoDoCampo(aCDS, "CNPJ_CPF_ENTREGA").isEmpty()) {
        const QString e = TValidadorCadastro::doVerificaDocumento(TextoDoCampo(aCDS, "CNPJ_CPF_ENTREGA"));
        if (!e.isEmpty())
            proxima(QStringLiteral("Endereço de entrega: ") + e, "CNPJ_CPF_ENTREGA");
    }
    if (erro.isEmpty() && !TextoDoCampo(aCDS, "CIDADE_ENTREGA").isEmpty()
        && TextoDoCampo(aCDS, "CIDADE_ENTREGA") != QLatin1String("0")) {
        const QString e = TValidadorCadastro::doVerificaMunicipio(
            TextoDoCampo(aCDS, "CIDADE_ENTREGA"), TextoDoCampo(aCDS, "UF_ENTREGA"));
        if (!e.isEmpty())
            proxima(QStringLiteral("Endereço de entrega: ") + e, "CIDADE_ENTREGA");
    }
    if (!erro.isEmpty())
        throw ERecusaCampo(erro, coluna);
    // A new row has no key yet, so 0 is passed and no existing client is left out of the duplicate
    // search; an edited row passes its own id.
    const int idPessoa = aCDS.FieldByName(QStringLiteral("ID_PESSOA")).IsNull()
        ? 0
        : aCDS.FieldByName(QStringLiteral("ID_PESSOA")).AsInteger();
    // The exception carries the id of the client found, besides showing it padded to six digits:
    // 42 appears as 000042.
    if (const int existente = doIdDocumentoExistente(documento, aIdEmpresa, idPessoa))
        throw EDocumentoDuplicado(QStringLiteral("CNPJ/CPF já cadastrado para esse emissor (cliente %1) !")
                                      .arg(existente, 6, 10, QLatin1Char('0')),
            existente);
    return avisos;
}

// Normalises, validates and writes the row, returning the warnings of doValidar. Normalising comes
// first so that the checks and the duplicate search see the very values that will be stored. An
// exception from validation leaves the table untouched.
QStringList TServiceCliente::doGravar(TClientDataSet& aCDS, bool aInserindo, int aIdEmpresa)
{
    // Fields can be assigned only in edit or insert state; a row already in one of them is left as
    // it is.
    if (aCDS.State() == TDataSetState::dsBrowse)
        aCDS.Edit();
    for (const char* campo : { "CNPJ_CPF", "CNPJ_CPF_ENTREGA" })
        normaliza(aCDS, campo, TValidadorCadastro::doDocumento(TextoDoCampo(aCDS, campo)));
    for (const char* campo : { "CEP", "CEP_ENTREGA" })
        normaliza(aCDS, campo, TValidadorCadastro::doSoDigitos(TextoDoCampo(aCDS, campo)));
    TValidadorCadastro::doAjustaCaixa(aCDS,
        { "NOME", "ENDERECO", "COMPLEMENTO", "BAIRRO", "MUNICIPIO", "UF", "ENDERECO_ENTREGA", "COMPLEMENTO_ENTREGA",
            "BAIRRO_ENTREGA", "MUNICIPIO_ENTREGA", "UF_ENTREGA" },
        { "EMAIL" });
    // For an existing client the emitter comes from the row, not from aIdEmpresa, so duplicates
    // are looked for among the clients of the emitter that owns it.
    const int idEmpresa = aInserindo ? aIdEmpresa : aCDS.FieldByName(QStringLiteral("ID_EMPRESA")).AsInteger();
    if (aInserindo && idEmpresa <= 0)
        throw EErro(QStringLiteral("Selecione uma Empresa Emissora !"));
    const QStringList avisos = doValidar(aCDS, idEmpresa);
    TField& empresa = aCDS.FieldByName(QStringLiteral("ID_EMPRESA"));
    if (aInserindo) {
        empresa.SetValue(idEmpresa);
        empresa.ProviderFlags = pfInUpdate | pfInWhere;
    } else {
        // A client never moves between emitters by editing.
        empresa.ProviderFlags = 0;
    }
    TServiceCadastro::doGravarRegistro(
        aCDS, QStringLiteral("TB_PESSOA"), QStringLiteral("ID_PESSOA"), aInserindo, true);
    // Set back for both branches, because the dataset outlives this call and an edit has just
    // cleared the flags.
    empresa.ProviderFlags = pfInUpdate | pfInWhere;
    return avisos;
}

// Inserts the recipient of an NF-e as a client of aIdEmpresa. Returns false, with nothing written,
// when the client already exists; an existing row is not updated with the data of the note.
// Database errors pass on to the caller as exceptions.
bool TServiceCliente::doGravarCliente(const Tdest& aDest, const TLocal& aEntrega, int aIndFinal, int aIdEmpresa)
{
    const QString documento = aDest.CNPJCPF.trimmed();
    if (documento.isEmpty()) {
        // A foreign recipient has no CNPJ/CPF: the same name counts as the same client.
        if (TdmDados::NovoDataset()
                ->Sql(QStringLiteral("SELECT COUNT(*) FROM TB_PESSOA WHERE ID_EMPRESA = :ID AND NOME = :NOME"))
                .ParamInteger(QStringLiteral("ID"), aIdEmpresa)
                .ParamString(QStringLiteral("NOME"), aDest.xNome.toUpper())
                .ToResultInteger()
            > 0)
            return false;
    } else if (doIdDocumentoExistente(documento, aIdEmpresa) > 0) {
        return false;
    }
    // Puts back leading zeros that a number would have lost: "1310100" becomes "01310100". An
    // empty value stays empty instead of turning into eight zeros.
    auto cep = [](const QString& aCep) {
        const QString d = TValidadorCadastro::doSoDigitos(aCep);
        return d.isEmpty() ? QString() : d.rightJustified(8, QLatin1Char('0'));
    };
    const TEndereco& e = aDest.enderDest;
    const bool temEntrega = !aEntrega.xLgr.trimmed().isEmpty();
    // Bound by name and type; a missing delivery place leaves its columns null.
    TParametros p;
    auto texto = [&p](const char* aNome, const QString& aValor) {
        p << TParametro { QLatin1String(aNome), TTipoParametro::tpString, aValor };
    };
    auto inteiro = [&p](const char* aNome, const QVariant& aValor) {
        p << TParametro { QLatin1String(aNome), TTipoParametro::tpInteger, aValor };
    };
    // This must remain the first parameter: the insert callback writes the generated key into
    // p[0]. Adding a column before it would overwrite that column instead.
    inteiro("ID_PESSOA", 0); // the key is set by TGeradorChave at the insert
    texto("NOME", aDest.xNome.toUpper());
    texto("ATIVO", QStringLiteral("S"));
    // Fourteen characters mean a CNPJ and so a legal entity; anything else becomes "F", including
    // a foreign recipient with no document.
    texto("TIPO_PESSOA", documento.size() == 14 ? QStringLiteral("J") : QStringLiteral("F"));
    texto("CONTRIBUINTE", aDest.IE.trimmed().isEmpty() ? QStringLiteral("N") : QStringLiteral("S"));
    texto("CNPJ_CPF", documento);
    texto("IE_RG", aDest.IE);
    texto("FONE", e.fone);
    texto("ENDERECO", e.xLgr.toUpper());
    texto("NUMERO", e.nro);
    texto("COMPLEMENTO", e.xCpl.toUpper());
    texto("BAIRRO", e.xBairro.toUpper());
    inteiro("CIDADE", e.cMun);
    texto("CEP", cep(e.CEP));
    texto("EMAIL", aDest.email.toLower());
    texto("CLIENTE", QStringLiteral("S"));
    texto("FORNECEDOR", QStringLiteral("N"));
    texto("MUNICIPIO", e.xMun.toUpper());
    texto("UF", e.UF.toUpper());
    inteiro("ID_EMPRESA", aIdEmpresa);
    inteiro("CONSUMIDOR_FINAL", aIndFinal);
    texto("CEP_ENTREGA", temEntrega ? cep(aEntrega.CEP) : QString());
    texto("ENDERECO_ENTREGA", aEntrega.xLgr.toUpper());
    texto("NUMERO_ENTREGA", aEntrega.nro);
    texto("COMPLEMENTO_ENTREGA", aEntrega.xCpl.toUpper());
    texto("BAIRRO_ENTREGA", aEntrega.xBairro.toUpper());
    // An invalid QVariant is bound when there is no delivery place or its city code is not
    // positive, so the integer column does not receive a 0.
    inteiro("CIDADE_ENTREGA", temEntrega && aEntrega.cMun > 0 ? QVariant(aEntrega.cMun) : QVariant());
    texto("MUNICIPIO_ENTREGA", aEntrega.xMun.toUpper());
    texto("UF_ENTREGA", aEntrega.UF.toUpper());
    // Column names and markers come from the same list in the same order, so NOME always pairs
    // with :NOME and a new column needs only one more line above.
    QStringList colunas, marcadores;
    for (const TParametro& parametro : p) {
        colunas << parametro.Nome;
        marcadores << QLatin1Char(':') + parametro.Nome;
    }
    const QString sql = QStringLiteral("INSERT INTO TB_PESSOA (") + colunas.join(QStringLiteral(", "))
        + QStringLiteral(") VALUES (") + marcadores.join(QStringLiteral(", ")) + QLatin1Char(')');
    // The largest id + 1, taken so that two desks importing at once never get the same one.
    TGeradorChave::doInserirComChave(
        TdmDados::Conexao(), QStringLiteral("TB_PESSOA"), QStringLiteral("ID_PESSOA"), [&](qint64 aChave) {
            // The statement text is fixed; only the key value changes if the callback is called
            // with another one.
            p[0].Valor = aChave;
            TdmDados::NovoDataset()->Sql(sql).SetParams(p).ExecSQL();
        });
    return true;
}

// Imports one client from each file and counts the outcome. Two kinds of failure are treated
// differently: a file that cannot be loaded ends the whole import with an exception, so the counts
// are not returned, while a client that cannot be saved is noted in Erros and the next file
// follows.
TServiceCliente::TResultadoImportacao TServiceCliente::doImportarClientesXML(
    const QStringList& aArquivos, int aIdEmpresa, const std::function<void(int, int)>& aProgresso)
{
    TResultadoImportacao r;
    TNotasFiscais notas;
    for (int i = 0; i < aArquivos.size(); ++i) {
        // Progress is reported before the file is opened, counting from 1, so the last call says
        // that the last file is starting, not that it is done.
        if (aProgresso)
            aProgresso(i + 1, static_cast<int>(aArquivos.size()));
        ++r.Lidos;
        // The same object serves all files; clearing it makes Items(0) below the note of the
        // current file.
        notas.Clear();
        try {
            notas.LoadFromFile(aArquivos.at(i));
        } catch (const std::exception& e) {
            // A file that is not an NF-e ends the import here; what was inserted stays.
            throw EErro(
                QStringLiteral("[IMPORTAR XML] %1:\r\n%2").arg(QFileInfo(aArquivos.at(i)).fileName(), MensagemDe(e)));
        }
        // A file without notes stays counted in Lidos but in none of the other results, so their
        // sum can be lower than Lidos.
        if (notas.Count() == 0)
            continue;
        // Only the first note of a file is used. The reference points into notas and holds until
        // the next Clear.
        const TNFe& nfe = notas.Items(0).NFe;
        try {
            if (doGravarCliente(nfe.dest, nfe.entrega, static_cast<int>(nfe.ide.indFinal), aIdEmpresa))
                ++r.Inseridos;
            else
                ++r.Duplicados;
        } catch (const std::exception& e) {
            r.Erros << QFileInfo(aArquivos.at(i)).fileName() + QStringLiteral(": ") + MensagemDe(e);
        }
    }
    return r;
}
