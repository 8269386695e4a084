#pragma once

#include "TfrmModalCadastro.h"
#include "data/TClientDataSet.h"
#include "fiscal/ssl/TDadosCertificado.h"

#include <QDate>
#include <functional>

class QTableView;
class TClientDataSetModel;

// Certificate picker: the certificates of the store (PKCS#11 tokens) that carry a CNPJ; expired rows light
// red, one expiring today yellow with white text. "OK" or a double click closes with the current row.
class TfrmCertificadoDigital : public TfrmModalCadastro
{
    Q_OBJECT
public:
    explicit TfrmCertificadoDigital(QWidget* aPai = nullptr);
    ~TfrmCertificadoDigital() override;

    TClientDataSet cdsCertificado;
    // Serial number of the chosen row.
    QString NumeroSerie() const;

    // The store's list (tests replace it) and today's date.
    static std::function<TListaCertificados()> fListarCertificados;
    static std::function<QDate()> fHoje;

public slots:
    void sSpeedButton1Click(); // OK

protected:
    void showEvent(QShowEvent* aEvento) override;

private:
    QTableView* cxGrid1;
    std::unique_ptr<TClientDataSetModel> fModelo;
    bool fCarregado = false;
};
