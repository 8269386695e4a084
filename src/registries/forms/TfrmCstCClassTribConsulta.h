#pragma once

#include "TfrmPadraoConsulta.h"

// List of the CST / cClassTrib table of IBS/CBS (read only; inactive rows light red). "BAIXAR TABELA"
// downloads it from the maker's REST API and writes it with an upsert; the start-up refresh runs
// AtualizacaoAutomatica.
class TfrmCstCClassTribConsulta : public TfrmPadraoConsulta
{
    Q_OBJECT
public:
    explicit TfrmCstCClassTribConsulta(QWidget* aPai = nullptr);

    void sSpeedButton1Click() override; // BAIXAR TABELA
    // Download without questions (start-up); nothing without internet.
    static void AtualizacaoAutomatica();
    static void doAtualizarTabela(const QByteArray& aJson);

    void doExcluir(int aLinha) override; // refused: the table comes from its download

protected:
    void doConsultar(const QString& aTermo) override;
    TfrmPadraoCadastro* doCriaCadastro() override { return nullptr; }
    void doExcluirRegistro() override { }
};
