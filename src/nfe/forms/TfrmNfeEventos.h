#pragma once

#include "TOperacoesNfe.h"
#include "registries/forms/TfrmModalCadastro.h"

#include <QDateTime>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTimer;
class TModeloConsulta;

// The counter under a justification: what is still missing of the 15 characters the authority requires.
QString doTextoContadorMotivo(const QString& aTexto);

// Number, key and client of the NF-e at the current row of the list, read-only, at the top of a dialog.
class TfrmNfeDialogo : public TfrmModalCadastro
{
    Q_OBJECT
public:
    TfrmNfeDialogo(const QString& aTitulo, TClientDataSet& aNfe, iOperacoesNfe& aOperacoes, QWidget* aPai);

protected:
    void doCamposNfe();
    int Numero() const;
    int Serie() const;
    QString Ambiente() const;
    // Runs an action, showing its error as "ERRO" + message (EAbort silent); true when it ran to the end.
    bool doExecuta(const std::function<void()>& aAcao);
    // "SEM CONEXÃO COM A INTERNET !" when the internet does not answer.
    bool IsConectado();

    TClientDataSet& fNfe;
    iOperacoesNfe& fOperacoes;
    QLineEdit* edtNumero = nullptr;
    QLineEdit* edtChave = nullptr;
    QLineEdit* edtCliente = nullptr;
};

class TfrmNfeCancelamento : public TfrmNfeDialogo
{
    Q_OBJECT
public:
    TfrmNfeCancelamento(TClientDataSet& aNfe, iOperacoesNfe& aOperacoes, bool aForaDoPrazo, QWidget* aPai = nullptr);

    QPlainTextEdit* MOTIVO;
    QLabel* lblContadorCacteres;
    QLabel* lblAviso;
    QTimer* Timer;
    QPushButton* btnCancelar;
    QPushButton* btnImprimir;

public slots:
    void btnCancelarClick();
    void btnImprimirClick();
};

class TfrmNfeCartaCorrecao : public TfrmNfeDialogo
{
    Q_OBJECT
public:
    TfrmNfeCartaCorrecao(TClientDataSet& aNfe, iOperacoesNfe& aOperacoes, QWidget* aPai = nullptr);

    QPlainTextEdit* MOTIVO;
    QPushButton* btnEnviar;
    QPushButton* btnImprimir;
    TClientDataSet cdsHistorico;
    // True after a letter was accepted.
    bool fEnviada = false;

public slots:
    void btnEnviarClick();
    void btnImprimirClick();

protected:
    void showEvent(QShowEvent* aEvento) override;

private:
    bool fCarregado = false;
};

class QKeyEvent;

class TfrmNfeInutilizacao : public TfrmModalCadastro
{
    Q_OBJECT
public:
    TfrmNfeInutilizacao(iOperacoesNfe& aOperacoes, QWidget* aPai = nullptr);
    ~TfrmNfeInutilizacao() override;

    QTabWidget* pgcInutilizacao;
    QSpinBox* ANO;
    QSpinBox* SERIE;
    QSpinBox* NUM_INICIAL;
    QSpinBox* NUM_FINAL;
    QPlainTextEdit* MOTIVO;
    QLabel* lblContadorCacteres;
    QTableView* grdHistorico;
    QPushButton* btnInutilizar;
    QPushButton* btnImprimir;
    TClientDataSet cdsHistorico;

public slots:
    void btnInutilizarClick();
    void btnImprimirClick();

protected:
    void showEvent(QShowEvent* aEvento) override;
    // Enter goes to the next field (the number just typed stays); on a button it presses it.
    void keyPressEvent(QKeyEvent* aEvento) override;

private:
    void doMostraImprimir();
    iOperacoesNfe& fOperacoes;
    std::unique_ptr<TModeloConsulta> fModelo;
    bool fCarregado = false;
};

class TfrmNfeHistoricoEventos : public TfrmNfeDialogo
{
    Q_OBJECT
public:
    TfrmNfeHistoricoEventos(TClientDataSet& aNfe, iOperacoesNfe& aOperacoes, QWidget* aPai = nullptr);
    ~TfrmNfeHistoricoEventos() override;

    QTableView* grdEventos;
    QPushButton* btnImprimir;
    TClientDataSet cdsHistorico;

public slots:
    void btnImprimirClick();

protected:
    void showEvent(QShowEvent* aEvento) override;

private:
    std::unique_ptr<TModeloConsulta> fModelo;
    bool fCarregado = false;
};

// The support password: kept in the INI ([PARAMETROS] SENHA_SUPORTE) as a salted SHA-256, never in clear.
class TSenhaSuporte
{
public:
    static void doDefine(const QString& aSenha);
    // False also when no password was ever set: the adjustment stays closed.
    static bool doConfere(const QString& aSenha);
};

// Support staff force the stored state of one NF-e (letter, cStat, key, XML).
class TfrmAjusteSuporteTecnico : public TfrmNfeDialogo
{
    Q_OBJECT
public:
    TfrmAjusteSuporteTecnico(TClientDataSet& aNfe, iOperacoesNfe& aOperacoes, QWidget* aPai = nullptr);

    // The letters of cmbSituacao's items, in their order.
    static QString doLetraSituacao(int aIndice);

    QComboBox* cmbStatus;
    QLineEdit* edtChave;
    QComboBox* cmbSituacao;
    QPlainTextEdit* mmXML;
    QLineEdit* edtSenha;
    QPushButton* btnConfirmar;

public slots:
    void btnConfirmarClick();
};
