#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <functional>

struct TNFe;

// Access key of the NF-e: cUF(2) YYMM(4) CNPJ/CPF(14) mod(2) serie(3) nNF(9) tpEmis(1) cNF(8) cDV(1).
class TChaveNFe
{
public:
    // The 44-character key. aCNPJCPF keeps digits and the letters of an alphanumeric CNPJ.
    static QString GerarChave(int aUF,
        const QDate& aEmissao,
        const QString& aCNPJCPF,
        int aModelo,
        int aSerie,
        int aNumero,
        int aTipoEmissao,
        int aCodigo);
    // Modulo-11 check digit of the first 43 characters (weights 2..9 from the right; a character
    // counts as its code minus 48, so the letters of an alphanumeric CNPJ take part).
    static int CalcularDV(const QString& aChave43);
    // True when the 44-character key has a valid check digit.
    static bool IsChaveValida(const QString& aChave);
    // A code that may not be used as cNF for the number aNumero (0, repeated digits, sequences, the number).
    static bool IsCodigoProibido(int aCodigo, int aNumero);
    // Draws a cNF from 0 to 99999998 that is not forbidden. aSorteio replaces the random source in tests.
    static int SortearCodigo(int aNumero, const std::function<int()>& aSorteio = {});
    // Steps of every generation: draw cNF when needed, compute the key, fill infNFe.ID, ide.cDV, ide.cNF.
    static void CalcularChave(TNFe& aNFe);

    // A way in which the key of a document disagrees with its fields, as the authority rejects it.
    struct TDivergencia
    {
        int cStat = 0;
        QString xMotivo;
        bool operator==(const TDivergencia&) const = default;
    };
    // Compares infNFe Id with the fields it is made of (a document read keeps its key as written):
    // 502 when the Id is not the concatenation of cUF, year and month of dhEmi, CNPJ/CPF, mod, serie, nNF,
    // tpEmis, cNF and cDV; 253 when cDV is not the check digit of the other 43 characters. Empty when they
    // agree or when the document has no Id yet.
    static QList<TDivergencia> ConferirChave(const TNFe& aNFe);
    // Raises EFiscalNFe with the authority's text of the first divergence: a document whose key disagrees
    // with its fields is not sent.
    static void ExigirChaveConforme(const TNFe& aNFe);
};
