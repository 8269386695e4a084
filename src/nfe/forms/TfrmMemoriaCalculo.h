#pragma once

#include "nfe/TMemoriaCalculo.h"
#include "registries/forms/TfrmModalCadastro.h"

class QPlainTextEdit;

// The calculation trace of one item: every figure the tax calculation computed, with its formula, the values
// that went into it and its rounding, one per line, so that an accountant can redo it by hand.
class TfrmMemoriaCalculo : public TfrmModalCadastro
{
    Q_OBJECT
public:
    TfrmMemoriaCalculo(const TMemoriaCalculo& aMemoria, const QString& aAviso, QWidget* aPai = nullptr);
    QPlainTextEdit* memMemoria;
};
