#pragma once

#include "fiscal/danfe/TDANFEDados.h"

#include <QString>

class TFiscalDANFE;
class NotaFiscal;
struct TItemEvento;
class TinutNFe;
struct TNFe;

// Number, document and address formats of the printouts.
class TDANFEFormato
{
public:
    // Decimal comma and thousands point with aCasas places ("1.234,56").
    static QString Numero(double aValor, int aCasas = 2);
    // A mask of the ",0.00" / "#,##0.000" kind: the places after the point, grouping always on.
    static QString Mascara(double aValor, const QString& aMascara);
    // 99.999.999/9999-99 (also the alphanumeric CNPJ) or 999.999.999-99 by length; other values unchanged.
    static QString CNPJCPF(const QString& aValor);
    static QString CEP(const QString& aValor);
    // (99) 9999-9999, (99) 99999-9999, 0800 999 9999; other lengths unchanged.
    static QString Fone(const QString& aValor);
    // The 44 key characters in groups of four separated by blanks.
    static QString Chave(const QString& aChave);
    // 000.000.123 when aFormatar, else the plain number.
    static QString NumeroNF(qint64 aNumero, bool aFormatar = true);
    // Capitals without accents ("SAO PAULO").
    static QString SemAcentoMaiusculo(const QString& aTexto);
    static QString Data(const QDate& aData);
    // Only the digits of a text (ids, keys).
    static QString Digitos(const QString& aTexto);
    static QString DataHora(const QDateTime& aDataHora);
};

// Fills the datasets of the printouts from the documents with the report component's settings.
class TDANFEReportBuilder
{
public:
    explicit TDANFEReportBuilder(const TFiscalDANFE& aConfig);

    TDANFEDados NFe(const NotaFiscal& aNota) const;
    TDANFEEvento Evento(const TItemEvento& aItem) const;
    TDANFEInutilizacao Inutilizacao(const TinutNFe& aInut) const;

    // The 36-digit contingency data of a DANFE printed in paper contingency (FS, FS-DA): state, emission
    // type, CNPJ/CPF, total in cents, own ICMS and ICMS-ST flags, day of emission and check digit.
    static QString ChaveContingencia(const TNFe& aNFe);
    // Description of a payment type code ("03" -> "Cartão de Crédito"); "Outro" uses aXPag when given.
    static QString DescricaoPagamento(const QString& aTPag, const QString& aXPag = QString());

private:
    TDANFEParametros Parametros(const NotaFiscal& aNota) const;
    QList<TDANFEProduto> Produtos(const TNFe& aNFe) const;
    QString InformacoesComplementares(const TNFe& aNFe) const;

    const TFiscalDANFE& fConfig;
};
