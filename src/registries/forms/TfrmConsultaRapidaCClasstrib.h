#pragma once

#include "TfrmModalCadastro.h"
#include "data/TClientDataSet.h"

#include <memory>

class QLineEdit;
class QTableView;
class TClientDataSetModel;

// Quick search of the CST / cClassTrib table valid for the NF-e: four filter boxes (each change searches
// again), inactive rows light red; "OK" or a double click chooses the current row, refusing an inactive one.
class TfrmConsultaRapidaCClasstrib : public TfrmModalCadastro
{
    Q_OBJECT
public:
    explicit TfrmConsultaRapidaCClasstrib(QWidget* aPai = nullptr);
    ~TfrmConsultaRapidaCClasstrib() override;

    // The rows found; the current one is the choice after "OK".
    TClientDataSet cdsConsulta;
    // Fills the CST box and locks it (the product window's cClassTrib button).
    void doTravaCST(const QString& aCst);

    QLineEdit* edtCST;
    QLineEdit* edtDescricaoCST;
    QLineEdit* edtCClasstrib;
    QLineEdit* edtNomeCClasstrib;
    QTableView* cxGrid1;

public slots:
    void Pesquisar();
    void sSpeedButton1Click(); // OK

protected:
    void showEvent(QShowEvent* aEvento) override;

private:
    std::unique_ptr<TClientDataSetModel> fModelo;
};
