#include "TfrmConfiguracao.h"

#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/THelperSystem.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TServiceLogAtualizacao.h"
#include "data/TdmDados.h"
#include "registries/forms/TArrasteJanela.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

std::function<void()> TfrmConfiguracao::fAbreAtualizacoes;

namespace {
const QString CONEXAO = QStringLiteral("CONEXAO");
const QString PARAMETROS = QStringLiteral("PARAMETROS");

QPushButton* botao(const QString& aTexto, const QString& aNome, const QString& aCor, QWidget* aPai)
{
    auto* b = new QPushButton(aTexto, aPai);
    b->setObjectName(aNome);
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; border: none;"
                                    " padding: 8px 14px; }")
                         .arg(aCor));
    return b;
}
} // namespace

TfrmConfiguracao::TfrmConfiguracao(QWidget* aPai)
    : QDialog(aPai, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmConfiguracao"));
    setWindowTitle(QStringLiteral("CONFIGURAÇÕES DO SISTEMA"));
    setStyleSheet(
        QStringLiteral("TfrmConfiguracao { background: white; border: 1px solid rgb(20,58,116); }"
                       "#pnlTitulo { background: rgb(20,58,116); }"
                       "#pnlTitulo QLabel, #pnlTitulo QToolButton { color: white; font-weight: bold; border: none; }"));
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 12);
    pnlTitulo = new QWidget(this);
    pnlTitulo->setObjectName(QStringLiteral("pnlTitulo"));
    pnlTitulo->setAttribute(Qt::WA_StyledBackground);
    pnlTitulo->setFixedHeight(40);
    new TArrasteJanela(this, { pnlTitulo });
    auto* topo = new QHBoxLayout(pnlTitulo);
    auto* titulo = new QLabel(QStringLiteral("CONFIGURAÇÕES DO SISTEMA"), pnlTitulo);
    titulo->setObjectName(QStringLiteral("lblTitulo"));
    auto* fechar = new QToolButton(pnlTitulo);
    fechar->setObjectName(QStringLiteral("imgFechar"));
    fechar->setText(QStringLiteral("✕"));
    connect(fechar, &QToolButton::clicked, this, &QDialog::reject);
    topo->addWidget(titulo, 1);
    topo->addWidget(fechar);
    raiz->addWidget(pnlTitulo);

    auto* corpo = new QVBoxLayout();
    corpo->setContentsMargins(16, 12, 16, 0);
    auto* grupoConexao = new QGroupBox(QStringLiteral("Conexão com o Banco de Dados"), this);
    auto* f = new QFormLayout(grupoConexao);
    edtServidor = new QLineEdit(this);
    edtServidor->setObjectName(QStringLiteral("edtServidor"));
    edtBanco = new QLineEdit(this);
    edtBanco->setObjectName(QStringLiteral("edtBanco"));
    auto* btnBanco = new QToolButton(this);
    btnBanco->setObjectName(QStringLiteral("btnBanco"));
    btnBanco->setText(QStringLiteral("..."));
    connect(btnBanco, &QToolButton::clicked, this, &TfrmConfiguracao::btnBancoClick);
    auto* linhaBanco = new QHBoxLayout();
    linhaBanco->addWidget(edtBanco, 1);
    linhaBanco->addWidget(btnBanco);
    edtUsuario = new QLineEdit(this);
    edtUsuario->setObjectName(QStringLiteral("edtUsuario"));
    edtSenha = new QLineEdit(this);
    edtSenha->setObjectName(QStringLiteral("edtSenha"));
    edtSenha->setEchoMode(QLineEdit::Password);
    edtSenha->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    edtPorta = new QLineEdit(this);
    edtPorta->setObjectName(QStringLiteral("edtPorta"));
    edtPorta->setValidator(new QIntValidator(0, 65535, edtPorta));
    edtPorta->setText(QStringLiteral("3050"));
    f->addRow(QStringLiteral("Servidor"), edtServidor);
    f->addRow(QStringLiteral("Caminho Banco de Dados"), linhaBanco);
    f->addRow(QStringLiteral("Usuário"), edtUsuario);
    f->addRow(QStringLiteral("Senha"), edtSenha);
    f->addRow(QStringLiteral("Porta"), edtPorta);
    corpo->addWidget(grupoConexao);

    auto* grupoParametros = new QGroupBox(QStringLiteral("Parâmetros"), this);
    auto* p = new QVBoxLayout(grupoParametros);
    auto caixa = [this, p](const QString& aNome, const QString& aTexto) {
        auto* c = new QCheckBox(aTexto, this);
        c->setObjectName(aNome);
        p->addWidget(c);
        return c;
    };
    ckbExibeDashboard = caixa(QStringLiteral("ckbExibeDashboard"), QStringLiteral("Exibe painel Dashboard"));
    ckbLogSQL = caixa(QStringLiteral("ckbLogSQL"), QStringLiteral("Gravar Log Instruções SQL"));
    ckbGravaLogEnvioParametros
        = caixa(QStringLiteral("ckbGravaLogEnvioParametros"), QStringLiteral("Gravar Log Envio de Parâmetros"));
    ckbExigeResponsavelTecnico
        = caixa(QStringLiteral("ckbExigeResponsavelTecnico"), QStringLiteral("UF exige Responsável Tecnico"));
    ckbModoSincrono = caixa(QStringLiteral("ckbModoSincrono"), QStringLiteral("Modo Síncrono"));
    ckbReformaTributaria = caixa(
        QStringLiteral("ckbReformaTributaria"), QStringLiteral("Habilita TAGs Reforma Tributária (Regime Normal)"));
    auto* nota = new QLabel(
        QStringLiteral(
            "* Atenção: Só habilite se os produtos estiverem devidamente classificados com CST e CClasstrib"),
        this);
    nota->setStyleSheet(QStringLiteral("color: rgb(234,32,39);"));
    nota->setWordWrap(true);
    p->addWidget(nota);
    corpo->addWidget(grupoParametros);

    auto* botoes = new QHBoxLayout();
    auto* btnGravar
        = botao(QStringLiteral("GRAVAR"), QStringLiteral("btnGravar"), QStringLiteral("rgb(22,160,133)"), this);
    auto* btnTestar = botao(
        QStringLiteral("TESTAR CONEXÃO"), QStringLiteral("btnTestarConexao"), QStringLiteral("rgb(41,128,185)"), this);
    auto* btnAtualizacoes = botao(
        QStringLiteral("ATUALIZAÇÕES"), QStringLiteral("btnAtualizacoes"), QStringLiteral("rgb(202,154,30)"), this);
    auto* btnVersao = botao(QStringLiteral("GRAVAR VERSÃO ATUAL NO LOG"), QStringLiteral("btnGravarVersao"),
        QStringLiteral("rgb(56,56,56)"), this);
    connect(btnGravar, &QPushButton::clicked, this, &TfrmConfiguracao::btnGravarClick);
    connect(btnTestar, &QPushButton::clicked, this, &TfrmConfiguracao::btnTestarConexaoClick);
    connect(btnAtualizacoes, &QPushButton::clicked, this, &TfrmConfiguracao::btnAtualizacoesClick);
    connect(btnVersao, &QPushButton::clicked, this, &TfrmConfiguracao::btnGravarVersaoClick);
    for (auto* b : { btnGravar, btnTestar, btnAtualizacoes, btnVersao })
        botoes->addWidget(b);
    corpo->addLayout(botoes);
    raiz->addLayout(corpo);
    setMinimumWidth(620);
    FormShow();
}

void TfrmConfiguracao::FormShow()
{
    try {
        edtServidor->setText(THelperIni::doLeString(CONEXAO, QStringLiteral("Servidor")));
        edtBanco->setText(THelperIni::doLeString(CONEXAO, QStringLiteral("Database")));
        edtUsuario->setText(
            THelperIni::doLeString(CONEXAO, QStringLiteral("User_name"), QString(), QStringLiteral("SYSDBA")));
        edtSenha->setText(THelperIni::doLeString(CONEXAO, QStringLiteral("Password")));
        edtPorta->setText(THelperIni::doLeString(CONEXAO, QStringLiteral("Porta"), QString(), QStringLiteral("3050")));
        ckbExibeDashboard->setChecked(
            THelperIni::doLeBoolean(PARAMETROS, QStringLiteral("EXIBE_DASHBOARD"), QString(), true));
        ckbLogSQL->setChecked(THelperIni::doLeBoolean(PARAMETROS, QStringLiteral("GRAVAR_LOG_SQL")));
        ckbGravaLogEnvioParametros->setChecked(
            THelperIni::doLeBoolean(PARAMETROS, QStringLiteral("GRAVAR_LOG_CAMPOS")));
        ckbExigeResponsavelTecnico->setChecked(
            THelperIni::doLeBoolean(PARAMETROS, QStringLiteral("EXIGE_RESPONSAVEL_TECNICO")));
        ckbModoSincrono->setChecked(THelperIni::doLeBoolean(PARAMETROS, QStringLiteral("MODO_SINCRONO")));
        ckbReformaTributaria->setChecked(THelperIni::doLeBoolean(PARAMETROS, QStringLiteral("RPA_REFORMA_TRIBUTARIA")));
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

void TfrmConfiguracao::btnGravarClick()
{
    try {
        const QString ini;
        THelperIni::doGravaString(CONEXAO, QStringLiteral("Servidor"), ini, edtServidor->text());
        THelperIni::doGravaString(CONEXAO, QStringLiteral("Database"), ini, edtBanco->text());
        THelperIni::doGravaString(CONEXAO, QStringLiteral("User_name"), ini, edtUsuario->text());
        THelperIni::doGravaString(CONEXAO, QStringLiteral("Password"), ini, edtSenha->text());
        THelperIni::doGravaString(CONEXAO, QStringLiteral("Porta"), ini, edtPorta->text());
        THelperIni::doGravaBoolean(PARAMETROS, QStringLiteral("EXIBE_DASHBOARD"), ini, ckbExibeDashboard->isChecked());
        THelperIni::doGravaBoolean(PARAMETROS, QStringLiteral("GRAVAR_LOG_SQL"), ini, ckbLogSQL->isChecked());
        THelperIni::doGravaBoolean(
            PARAMETROS, QStringLiteral("GRAVAR_LOG_CAMPOS"), ini, ckbGravaLogEnvioParametros->isChecked());
        THelperIni::doGravaBoolean(
            PARAMETROS, QStringLiteral("EXIGE_RESPONSAVEL_TECNICO"), ini, ckbExigeResponsavelTecnico->isChecked());
        THelperIni::doGravaBoolean(PARAMETROS, QStringLiteral("MODO_SINCRONO"), ini, ckbModoSincrono->isChecked());
        THelperIni::doGravaBoolean(
            PARAMETROS, QStringLiteral("RPA_REFORMA_TRIBUTARIA"), ini, ckbReformaTributaria->isChecked());
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

void TfrmConfiguracao::btnTestarConexaoClick()
{
    try {
        // What is saved is tested, not what is typed.
        iConexaoPtr conexao = TdmDados::Conexao();
        conexao->DataBase(THelperIni::doLeString(CONEXAO, QStringLiteral("Database")))
            .User(THelperIni::doLeString(CONEXAO, QStringLiteral("User_name")))
            .Password(THelperIni::doLeString(CONEXAO, QStringLiteral("Password")))
            .Porta(THelperIni::doLeString(CONEXAO, QStringLiteral("Porta")))
            .Server(THelperIni::doLeString(CONEXAO, QStringLiteral("Servidor")))
            .Driver(THelperIni::doLeString(CONEXAO, QStringLiteral("Driver")));
        conexao->LerParametros();
        try {
            conexao->Conectar();
        } catch (const std::exception&) {
        }
        if (conexao->isConectado())
            TfrmWindowsAlert::doExibeDialogSuccess(
                QStringLiteral("AVISO"), QStringLiteral("Conectado com Banco de Dados !"));
        else
            TfrmWindowsAlert::doExibeDialogDanger(
                QStringLiteral("AVISO"), QStringLiteral("Não foi possível conectar !"));
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

void TfrmConfiguracao::btnAtualizacoesClick()
{
    if (fAbreAtualizacoes)
        fAbreAtualizacoes();
    else
        TfrmWindowsAlert::doExibeDialogInformation(
            QStringLiteral("AVISO"), QStringLiteral("Esta função ainda não está disponível nesta versão do sistema."));
}

void TfrmConfiguracao::btnGravarVersaoClick()
{
    try {
        const QString versao = THelperSystem::doGetBuildInfo();
        if (!TServiceLogAtualizacao::IsTabelaExiste(QStringLiteral("TB_LOG_VERSAO")))
            TServiceLogAtualizacao::doCriaTabelaLog();
        if (!TServiceLogAtualizacao::IsVersaoExiste(versao))
            TServiceLogAtualizacao::doInsert(versao);
        TfrmWindowsAlert::doExibeDialogSuccess(
            QStringLiteral("AVISO"), QStringLiteral("Versão ") + versao + QStringLiteral(" gravada com sucesso !"));
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

void TfrmConfiguracao::btnBancoClick()
{
    const QString arquivo = QFileDialog::getOpenFileName(this, QStringLiteral("Banco de Dados"), edtBanco->text(),
        QStringLiteral("Banco de dados (*.fdb *.FDB *.db *.sqlite);;Todos os arquivos (*)"));
    if (!arquivo.isEmpty())
        edtBanco->setText(arquivo);
}
