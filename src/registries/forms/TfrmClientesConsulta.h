#pragma once

#include "TfrmPadraoConsulta.h"

class QPushButton;

// List of the clients of the emitter in use, with the "Duplicar" row button and the import of recipients
// from NF-e XML files.
class TfrmClientesConsulta : public TfrmPadraoConsulta
{
    Q_OBJECT
public:
    explicit TfrmClientesConsulta(QWidget* aPai = nullptr);

    QPushButton* btnImportarXml;
    void doDuplicar(int aLinha);
    // Opens the client of that key (the edit window's offer when a CNPJ/CPF is already registered).
    void doAbrirCliente(int aIdPessoa);

public slots:
    void btnImportarXmlClick();

protected:
    void doConsultar(const QString& aTermo) override;
    TfrmPadraoCadastro* doCriaCadastro() override;
    void doExcluirRegistro() override;
    void cdsRegistroNewRecord(TClientDataSet& aCDS) override;
    void doBotao(int aBotao, int aLinha) override;
};
