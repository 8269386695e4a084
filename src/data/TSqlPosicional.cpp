#include "TSqlPosicional.h"

TSqlPosicional TSqlPosicional::Converter(const QString& aSql, const std::function<QString(int)>& aMarcador)
{
    TSqlPosicional r;
    r.Texto.reserve(aSql.size());
    const int n = aSql.size();
    int i = 0;
    while (i < n) {
        const QChar c = aSql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            int j = i + 1;
            while (j < n) {
                if (aSql.at(j) == c) {
                    if (j + 1 < n && aSql.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            r.Texto += aSql.mid(i, j - i + 1);
            i = j + 1;
        } else if (c == QLatin1Char('-') && i + 1 < n && aSql.at(i + 1) == QLatin1Char('-')) {
            int j = aSql.indexOf(QLatin1Char('\n'), i);
            if (j < 0)
                j = n;
            r.Texto += aSql.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && aSql.at(i + 1) == QLatin1Char('*')) {
            int j = aSql.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            r.Texto += aSql.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char(':') && i + 1 < n && aSql.at(i + 1) == QLatin1Char(':')) {
            r.Texto += QLatin1String("::");
            i += 2;
        } else if (c == QLatin1Char(':') && i + 1 < n
            && (aSql.at(i + 1).isLetter() || aSql.at(i + 1) == QLatin1Char('_'))) {
            int j = i + 1;
            while (j < n && (aSql.at(j).isLetterOrNumber() || aSql.at(j) == QLatin1Char('_')))
                ++j;
            const QString nome = aSql.mid(i + 1, j - i - 1);
            int indice = -1;
            for (int k = 0; k < r.Distintos.size(); ++k)
                if (r.Distintos.at(k).compare(nome, Qt::CaseInsensitive) == 0) {
                    indice = k;
                    break;
                }
            if (indice < 0) {
                indice = static_cast<int>(r.Distintos.size());
                r.Distintos << nome;
            }
            if (aMarcador)
                r.Texto += aMarcador(static_cast<int>(r.Ocorrencias.size()));
            else
                r.Texto += QLatin1Char('?');
            r.Ocorrencias << indice;
            i = j;
        } else {
            r.Texto += c;
            ++i;
        }
    }
    return r;
}
