#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

// The rows of one reference table, ready for one prepared INSERT per table:
// Linhas[i][j] is the value of Colunas[j] (QString, int, double, QDate or QDateTime; a null QVariant
// of the column's type for an empty cell).
struct TTabelaReferencia
{
    QString Tabela;
    QStringList Colunas;
    QList<QVariantList> Linhas;
};

// Reads the published code lists (IBGE municipalities, CFOP, CST/CSOSN, PIS/COFINS/IPI situations, origins,
// CRT, payment means, cClassTrib of IBS/CBS) from the reference folder and turns them into the rows of the
// database's reference tables. Units of measure and the fuel CSTs that the published ICMS list lacks are
// built in. No database code: the caller inserts the rows.
class TDadosReferencia
{
public:
    // Tables in an order that satisfies the foreign keys. aDirReferencia is the reference root (the folder
    // that holds "codes/"). A missing folder or file, or a malformed file, raises EErro naming the file.
    static std::vector<TTabelaReferencia> Carregar(const QString& aDirReferencia);

    // Parses a CSV text (RFC 4180: fields optionally in double quotes, "" for a quote inside them, separators
    // and line breaks allowed inside quotes, LF or CRLF line ends). aArquivo only names the source in errors.
    static QList<QStringList> LerCsv(const QString& aTexto, const QString& aArquivo, QChar aSeparador = u',');

    // Reads a UTF-8 file (a leading byte-order mark is dropped) and parses it with LerCsv.
    static QList<QStringList> LerArquivoCsv(const QString& aArquivo, QChar aSeparador = u',');
};
