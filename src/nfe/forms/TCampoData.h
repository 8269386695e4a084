#pragma once

#include "registries/forms/iCampoValor.h"

#include <QDateTime>
#include <QLineEdit>

// A date ("dd/mm/aaaa") or a date and time ("dd/mm/aaaa hh:mm") typed over a mask; empty is no date (null).
// A date that does not exist is refused on saving. Bound to a date column by the edit windows (iCampoValor).
class TCampoData : public QLineEdit, public iCampoValor
{
    Q_OBJECT
public:
    explicit TCampoData(bool aComHora, QWidget* aPai = nullptr);

    QVariant Valor() const override;
    void SetValor(const QVariant& aValor) override;
    QString doValida() const override;

    QDateTime DataHora() const;
    bool IsVazio() const;

    // Wide enough for a whole date (and time) in the current font: a layout never cuts its first digits.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QString Formato() const;
    bool fComHora;
    QDateTime fOriginal; // the value shown last: kept whole (seconds) while its text is not changed
};
