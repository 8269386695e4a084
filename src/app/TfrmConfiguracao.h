#pragma once

#include <QDialog>
#include <QPoint>
#include <functional>

class QCheckBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// "CONFIGURAÇÕES DO SISTEMA": the connection keys, the six switches of String_Conexao.ini and the SEFAZ
// communication settings (extra certificate authority, web-service address table, internet probe).
// TESTAR CONEXÃO tries what is typed, on a connection of its own; GRAVAR says it saved and, when the
// connection keys changed, moves the program's connection to them. Esc asks before dropping typed changes.
class TfrmConfiguracao : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmConfiguracao(QWidget* aPai = nullptr);

    // The file dialogs of the two pickers (replaceable for tests): the chosen path, empty when cancelled.
    static std::function<QString(QWidget*, const QString& aTitulo, const QString& aAtual, const QString& aFiltro)>
        fEscolheArquivo;
    // The probe of a desk that never set one.
    static inline const QString ENDERECO_TESTE_PADRAO = QStringLiteral("www.google.com:443");

    // The update window, provided by a later stage; unset answers that it is not available yet.
    static std::function<void()> fAbreAtualizacoes;

    // Tries to open a database with these settings (the kind and engine of the INI) on a connection of its
    // own, and that it is a Notivo database; empty when it worked, otherwise why not, in Portuguese.
    static QString doTestaConexao(const QString& aServidor,
        const QString& aBanco,
        const QString& aUsuario,
        const QString& aSenha,
        const QString& aPorta);
    // Rebuilds the program's shared connection from the INI and reloads the emitters; empty when the
    // database opened, otherwise why not.
    static QString doReconectaPrograma();
    // True once GRAVAR has moved the program to other connection settings (the main window then reloads).
    bool fConexaoAlterada = false;

public slots:
    void FormShow();
    void btnGravarClick();
    void btnTestarConexaoClick();
    void btnAtualizacoesClick();
    void btnGravarVersaoClick();
    void btnBancoClick();
    void btnArquivoCAClick();
    void btnServicosSefazClick();
    void reject() override;

protected:
    void showEvent(QShowEvent* aEvento) override;
    void keyPressEvent(QKeyEvent* aEvento) override;

private:
    // The dialog's parts, top to bottom, then the Tab order through them.
    QWidget* doCriaTitulo();
    QGroupBox* doCriaGrupoConexao();
    QGroupBox* doCriaGrupoParametros();
    QGroupBox* doCriaGrupoSefaz();
    QHBoxLayout* doCriaBotoes();
    void doOrdemDoTab();
    // The kind and engine line, the file picker (file databases only) and the database field's hint.
    void doAtualizaTipoBanco();
    QStringList doValoresConexao() const;
    QStringList doValoresTela() const;
    QStringList fValoresGravados;
    QLineEdit* edtServidor;
    QLineEdit* edtBanco;
    QLineEdit* edtUsuario;
    QLineEdit* edtSenha;
    QLineEdit* edtPorta;
    QLabel* lblTipoBanco;
    QToolButton* fBtnBanco;
    QCheckBox* ckbExibeDashboard;
    QCheckBox* ckbLogSQL;
    QCheckBox* ckbGravaLogEnvioParametros;
    QCheckBox* ckbExigeResponsavelTecnico;
    QCheckBox* ckbModoSincrono;
    QCheckBox* ckbReformaTributaria;
    QLineEdit* edtArquivoCA;
    QLineEdit* edtServicosSefaz;
    QLineEdit* edtEnderecoTesteInternet;
    QWidget* pnlTitulo;
};
