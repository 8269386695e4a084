#pragma once

#include "data/TClientDataSet.h"

#include <QDate>
#include <QString>

// Products (TB_PRODUTO), kept per emitter, with every fiscal default the item window copies into an NF-e
// item; the search joins the product's CST/cClassTrib row of the reform table.
class TServiceProduto
{
public:
    static void doConsultar(const QString& aTermo, TClientDataSet& aCDS, int aLimite = 0);
    static void doConsultarPorId(int aIdProduto, TClientDataSet& aCDS);
    // Raises a clear refusal when an NF-e item names the product.
    static void doExcluir(int aId);
    static void doPesquisaAutoComplete(const QString& aTermo, TClientDataSet& aCDS, int aLimite = 20);
    static bool IsCodigoJaExiste(const QString& aCodigo);
    static bool IsGtinJaExiste(const QString& aGtin);
    static bool IsDescricaoJaExiste(const QString& aDescricao);

    static void doNovoRegistro(TClientDataSet& aCDS, const QDate& aHoje = QDate::currentDate());
    // Defaults of a new product; the IBS UF and CBS rates of the transition year 2026.
    static void doPreencheNovoRegistro(TClientDataSet& aCDS, const QDate& aHoje = QDate::currentDate());

    // The reform fields: an empty text when they pass, else the title and the text of the refusal.
    struct TRecusa
    {
        QString Titulo;
        QString Texto;
        bool Campo_CClassTrib = false; // the field to return to: cClassTrib (else CST)
        bool IsVazia() const { return Texto.isEmpty(); }
    };
    static TRecusa doVerificaCst(const QString& aCst);
    static TRecusa doVerificaCClassTrib(const QString& aCst, const QString& aCClassTrib);

    // The save checks in order, first failure raised (EErro) with its message; the reform checks first.
    static void doValidar(TClientDataSet& aCDS);
    // Validates and writes the current row; a new row gets the next key and aIdEmpresa. The three IBS/CBS
    // rates are written by every UPDATE.
    static void doGravar(TClientDataSet& aCDS, bool aInserindo, int aIdEmpresa);

    // Names of the two base-determination lists, in stored position order.
    static QStringList NomesModalidadeICMS();
    static QStringList NomesModalidadeICMSST();
};
