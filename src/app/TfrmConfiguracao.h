#pragma once

#include <QDialog>
#include <QPoint>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

// "CONFIGURAÇÕES DO SISTEMA": the connection keys and the six switches of String_Conexao.ini.
class TfrmConfiguracao : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmConfiguracao(QWidget* aPai = nullptr);

    // The update window, provided by a later stage; unset answers that it is not available yet.
    static std::function<void()> fAbreAtualizacoes;

public slots:
    void FormShow();
    void btnGravarClick();
    void btnTestarConexaoClick();
    void btnAtualizacoesClick();
    void btnGravarVersaoClick();
    void btnBancoClick();

protected:
private:
    QLineEdit* edtServidor;
    QLineEdit* edtBanco;
    QLineEdit* edtUsuario;
    QLineEdit* edtSenha;
    QLineEdit* edtPorta;
    QCheckBox* ckbExibeDashboard;
    QCheckBox* ckbLogSQL;
    QCheckBox* ckbGravaLogEnvioParametros;
    QCheckBox* ckbExigeResponsavelTecnico;
    QCheckBox* ckbModoSincrono;
    QCheckBox* ckbReformaTributaria;
    QWidget* pnlTitulo;
};
