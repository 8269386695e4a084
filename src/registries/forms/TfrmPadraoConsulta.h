#pragma once

#include "data/TClientDataSet.h"

#include <QString>
#include <QTableView>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class TfrmPadraoCadastro;
class TModeloConsulta;

// One data column of a registry's grid.
struct TColunaGrade
{
    QString Campo;
    QString Titulo;
    int Largura = 0; // 0: stretches
    Qt::Alignment Alinhamento = Qt::AlignLeft | Qt::AlignVCenter;
    std::function<QString(const QVariant&)> Formato = {};
};

// The read-only grid of the list windows: shows "Não existem registros" when empty.
class TGradeConsulta : public QTableView
{
    Q_OBJECT
public:
    using QTableView::QTableView;

protected:
    void paintEvent(QPaintEvent* aEvento) override;
};

// Base list window of the registries, embedded as a tab of the main window: search box (a new search at
// every keystroke), INCLUIR, ATUALIZAR, FECHAR and a grid with an Editar and an Excluir button per row.
class TfrmPadraoConsulta : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmPadraoConsulta(QWidget* aPai = nullptr);
    ~TfrmPadraoConsulta() override;

    TClientDataSet cdsRegistro;

    void doPesquisar();
    TModeloConsulta* Modelo() const { return fModelo.get(); }
    // Column index of the "Editar" and "Excluir" buttons in the grid.
    int ColunaEditar() const;
    int ColunaExcluir() const;

signals:
    // FECHAR: the main window removes this window by its name.
    void FecharSolicitado(const QString& aNome);

public slots:
    void sSpeedButton1Click(); // INCLUIR
    void btnAtualizarClick();
    void sSpeedButton3Click(); // FECHAR
    void doEditar(int aLinha);
    void doExcluir(int aLinha);

protected:
    void doDefineTitulo(const QString& aTitulo, const QString& aDica);
    void doDefineColunas(const QList<TColunaGrade>& aColunas);
    virtual void doConsultar(const QString& aTermo) = 0;
    virtual TfrmPadraoCadastro* doCriaCadastro() = 0;
    // Deletes the current row of cdsRegistro in the database.
    virtual void doExcluirRegistro() = 0;
    virtual void cdsRegistroNewRecord(TClientDataSet& aCDS);
    // How a failed search is told to the user.
    virtual void doMostraErroPesquisa(const QString& aMensagem);
    void showEvent(QShowEvent* aEvento) override;

    QLabel* lblTitulo;
    QLineEdit* edtPesquisa;
    QPushButton* sSpeedButton1;
    QPushButton* btnAtualizar;
    QPushButton* sSpeedButton3;
    TGradeConsulta* cxGrid1;

private:
    void doAbreCadastro(bool aInserindo);
    void doAjustaColunas();
    std::unique_ptr<TModeloConsulta> fModelo;
    bool fPesquisou = false;
};
