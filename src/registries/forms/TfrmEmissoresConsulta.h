#pragma once

#include "TfrmPadraoConsulta.h"

#include <functional>

class QLabel;

// List of the emitters: inactive rows light red, the "Inativar" row button, and the counts of active and
// inactive emitters under the grid. Every change reloads the emitter list of the program.
class TfrmEmissoresConsulta : public TfrmPadraoConsulta
{
    Q_OBJECT
public:
    explicit TfrmEmissoresConsulta(QWidget* aPai = nullptr);

    // Called after the emitters changed (the main window refreshes its selector).
    static inline std::function<void()> fAoAlterarEmissores;

    QLabel* lblTotais;
    void doTotalizaEmissores();
    void doInativar(int aLinha);
    // Refused with the reason (NF-e, events, voidings) before the question.
    void doExcluir(int aLinha) override;

protected:
    void doConsultar(const QString& aTermo) override;
    TfrmPadraoCadastro* doCriaCadastro() override;
    void doExcluirRegistro() override;
    void cdsRegistroNewRecord(TClientDataSet& aCDS) override;
    void doBotao(int aBotao, int aLinha) override;

private:
    QString doMotivoNaoExcluir();
    void doEmissoresAlterados();
};
