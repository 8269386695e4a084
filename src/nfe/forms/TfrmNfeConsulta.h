#pragma once

#include "TOperacoesNfe.h"
#include "core/Constantes.h"
#include "registries/forms/TfrmPadraoConsulta.h"

#include <QDateTime>
#include <QMap>

class QAction;
class QMenu;
class QSpinBox;

// The NF-e of the emitter in use, with their status, and every fiscal action on them: type a new one,
// change one in typing, authorize, settle, cancel, correct, void numbers, print, export, clone.
// The actions follow the status of the current row (IsAcaoLiberada).
class TfrmNfeConsulta : public TfrmPadraoConsulta
{
    Q_OBJECT
public:
    explicit TfrmNfeConsulta(QWidget* aPai = nullptr);
    ~TfrmNfeConsulta() override;

    // Whether an action (by its object name, "actAutorizar") is offered for an NF-e in a status; tnfNone
    // stands for an empty list. Actions not tied to a row are always offered.
    static bool IsAcaoLiberada(const QString& aAcao, TStatusNfe aStatus);
    // A cancellation 24 whole hours or more after the authorization is late (subject to a fine).
    static bool IsCancelamentoForaDoPrazo(const QDateTime& aAutorizacao, const QDateTime& aAgora);

    // The entry window (installed by the program): a new NF-e, and an existing one (read-only when not in
    // typing); true when something was saved.
    static std::function<bool(QWidget* aPai)> AbrirNovaNfe;
    static std::function<bool(int aNumero, int aSerie, const QString& aAmbiente, bool aSomenteLeitura, QWidget* aPai)>
        AbrirNfe;
    // The e-mail to the client (installed by the program).
    static std::function<void(int aNumero, int aSerie, const QString& aAmbiente, QWidget* aPai)> EnviarEmail;
    // The file the XML is exported to (empty: cancelled); a save dialog by default.
    static std::function<QString(QWidget* aPai, const QString& aProposto)> EscolherArquivoXml;
    // The clock of the cancellation deadline.
    static std::function<QDateTime()> Relogio;

    void doLiberarControles();
    QAction* Acao(const QString& aNome) const { return fAcoes.value(aNome); }

    QSpinBox* edtQtdeRegistros;
    QPushButton* btnAcoes;
    QMenu* pmAcoes;

    QAction* actIncluir;
    QAction* actEditar;
    QAction* actExcluir;
    QAction* actAutorizar;
    QAction* actCancelar;
    QAction* actDanfe;
    QAction* actEmail;
    QAction* actClonarNFe;
    QAction* actCartaCorrecao;
    QAction* actCartaCorrecaoImpressao;
    QAction* actConsultarNfe;
    QAction* actConsultarTimeout;
    QAction* actConsultaEventos;
    QAction* actImprimirEventoCancelamento;
    QAction* actInutilizar;
    QAction* actValidarOnline;
    QAction* actGravarXML;
    QAction* actStatusSefaz;
    QAction* actAjusteSuporteTecnico;

public slots:
    void doEditar(int aLinha) override;
    void doExcluir(int aLinha) override;
    void actAutorizarExecute();
    void actConsultarTimeoutExecute();
    void actConsultarNfeExecute();
    void actStatusSefazExecute();
    void actCancelarExecute();
    void actCartaCorrecaoExecute();
    void actCartaCorrecaoImpressaoExecute();
    void actImprimirEventoCancelamentoExecute();
    void actConsultaEventosExecute();
    void actInutilizarExecute();
    void actEmailExecute();
    void actAjusteSuporteTecnicoExecute();
    void actDanfeExecute();
    void actGravarXMLExecute();
    void actClonarNFeExecute();
    void actValidarOnlineExecute();

protected:
    void doConsultar(const QString& aTermo) override;
    TfrmPadraoCadastro* doCriaCadastro() override;
    void doExcluirRegistro() override;
    void doAbreCadastro(bool aInserindo) override;
    void doBotao(int aBotao, int aLinha) override;
    bool IsBotaoHabilitado(int aBotao, int aLinha) const override;

private:
    QAction* doAcao(const char* aNome, const QString& aCaption, void (TfrmNfeConsulta::*aSlot)());
    // Positions cdsRegistro on the current row; false when the list is empty.
    bool doPosicionaAtual();
    TStatusNfe StatusLinha(int aLinha) const;
    int Numero() const;
    int Serie() const;
    QString Ambiente() const;
    QString CodigoCliente() const;
    QString Situacao() const;
    // Emitter checks: one chosen, and active; false after telling the user.
    bool IsEmissorLiberado();
    bool IsConectado(iOperacoesNfe& aOperacoes);
    // Runs an action on the current row: error "ERRO" + message, EAbort silent; aPesquisar searches again.
    void doExecuta(const std::function<void()>& aAcao, bool aPesquisar);

    QMap<QString, QAction*> fAcoes;
};
