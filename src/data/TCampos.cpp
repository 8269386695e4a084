#include "TCampos.h"

#include "TClientDataSet.h"

QString TCampos::Texto(const TClientDataSet& aCds, const QString& aNome)
{
    const TField* f = aCds.FindField(aNome);
    return f ? f->AsString() : QString();
}

QString TCampos::TextoAparado(const TClientDataSet& aCds, const QString& aNome) { return Texto(aCds, aNome).trimmed(); }

int TCampos::Inteiro(const TClientDataSet& aCds, const QString& aNome)
{
    const TField* f = aCds.FindField(aNome);
    return f ? f->AsInteger() : 0;
}

double TCampos::Real(const TClientDataSet& aCds, const QString& aNome)
{
    const TField* f = aCds.FindField(aNome);
    return f ? f->AsFloat() : 0.0;
}
