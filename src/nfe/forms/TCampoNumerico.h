#pragma once

#include "registries/forms/iCampoValor.h"

#include <QLineEdit>

// A number typed as Brazilians write it ("1.234,56"; "1234.56" is read too) and shown with its decimals and
// thousands grouped. Empty reads as 0. Bound to a numeric column by the edit windows (iCampoValor).
class TCampoNumerico : public QLineEdit, public iCampoValor
{
    Q_OBJECT
public:
    explicit TCampoNumerico(int aCasas, QWidget* aPai = nullptr);

    QVariant Valor() const override;
    void SetValor(const QVariant& aValor) override;
    QString doValida() const override;

    double Numero() const;
    void SetNumero(double aValor);
    int Casas() const { return fCasas; }

    // The number of a text ("1.234,56", "1234.56", "10"); false when it is not one.
    static bool doLer(const QString& aTexto, double& aValor);
    // "1.234,56" with aCasas decimals.
    static QString doFormatar(double aValor, int aCasas);

protected:
    void focusInEvent(QFocusEvent* aEvento) override;
    void focusOutEvent(QFocusEvent* aEvento) override;

private:
    int fCasas;
};
