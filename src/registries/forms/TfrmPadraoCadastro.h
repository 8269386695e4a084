#pragma once

#include "data/TClientDataSet.h"

#include <QDialog>
#include <QPoint>
#include <vector>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QFormLayout;

// Base edit window of the registries: borderless, centred, dragged by its title bar, closed without saving
// by its close image or Esc; GRAVAR validates the controls, copies them into the list's current row and
// writes it. The row is in insert state (INCLUIR) or edit state (Editar) while the window is open.
class TfrmPadraoCadastro : public QDialog
{
    Q_OBJECT
public:
    TfrmPadraoCadastro(TClientDataSet& aDts, const QString& aTitulo, QWidget* aPai = nullptr);

    // True while the window adds a row; set by the list window before showing it.
    bool fInserindo = false;

    // Binds a control to a column: QLineEdit, QPlainTextEdit, QCheckBox (1/0), QComboBox (item data),
    // TGrupoOpcoes (item value).
    void doVincula(QWidget* aControle, const QString& aCampo);
    void doRegistroParaControles();
    void doControlesParaRegistro();

public slots:
    void sSpeedButton1Click(); // GRAVAR

protected:
    // The first failure raises EErro with its message.
    virtual void doValidar() = 0;
    virtual void doGravar() = 0;
    void showEvent(QShowEvent* aEvento) override;
    // Adds a labelled control to the window's form.
    void doAdicionaCampo(const QString& aRotulo, QWidget* aControle);

    TClientDataSet& dts;
    QWidget* pnlTopo;
    QLabel* lblTitulo;
    QToolButton* imgFechar;
    QWidget* pnlConteudo;
    QFormLayout* fFormulario;
    QPushButton* sSpeedButton1;

private:
    struct TVinculo
    {
        QWidget* Controle;
        QString Campo;
    };
    std::vector<TVinculo> fVinculos;
    bool fCarregado = false;
};
