#include "TfrmConfiguracao.h"

#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/THelperSystem.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TConexaoQtSql.h"
#include "data/TFactoryConexao.h"
#include "data/TServiceLogAtualizacao.h"
#include "data/TdmDados.h"
#include "registries/forms/TArrasteJanela.h"
#include "registries/forms/THelperErroBanco.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <tuple>

std::function<void()> TfrmConfiguracao::fAbreAtualizacoes;
std::function<QString(QWidget*, const QString&, const QString&, const QString&)> TfrmConfiguracao::fEscolheArquivo
    = [](QWidget* aPai, const QString& aTitulo, const QString& aAtual, const QString& aFiltro) {
          return QFileDialog::getOpenFileName(aPai, aTitulo, aAtual, aFiltro);
      };

namespace {
const QString CONEXAO = QStringLiteral("CONEXAO");
const QString PARAMETROS = QStringLiteral("PARAMETROS");

QPushButton* botao(const QString& aTexto, const QString& aNome, const QColor& aCor, QWidget* aPai)
{
    auto* b = new QPushButton(aTexto, aPai);
    b->setObjectName(aNome);
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    // Hover and focus darken the button's own colour: the white text stays readable.
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; border: none;"
                                    " padding: 8px 14px; } QPushButton:hover, QPushButton:focus { background: %2; }")
                         .arg(aCor.name(), aCor.darker(130).name()));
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
    raiz->addWidget(doCriaTitulo());

    auto* corpo = new QVBoxLayout();
    corpo->setContentsMargins(16, 12, 16, 0);
    corpo->addWidget(doCriaGrupoConexao());
    corpo->addWidget(doCriaGrupoParametros());
    corpo->addWidget(doCriaGrupoSefaz());
    corpo->addLayout(doCriaBotoes());
    raiz->addLayout(corpo);
    doOrdemDoTab();
    FormShow();
}

// the title bar: dragged to move the dialog, ✕ closes it
QWidget* TfrmConfiguracao::doCriaTitulo()
{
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
    fechar->setToolTip(QStringLiteral("Fechar (Esc)"));
    fechar->setFocusPolicy(Qt::NoFocus);
    connect(fechar, &QToolButton::clicked, this, &QDialog::reject);
    topo->addWidget(titulo, 1);
    topo->addWidget(fechar);
    return pnlTitulo;
}

QGroupBox* TfrmConfiguracao::doCriaGrupoConexao()
{
    auto* grupoConexao = new QGroupBox(QStringLiteral("Conexão com o Banco de Dados"), this);
    auto* f = new QFormLayout(grupoConexao);
    edtServidor = new QLineEdit(this);
    edtServidor->setObjectName(QStringLiteral("edtServidor"));
    edtBanco = new QLineEdit(this);
    edtBanco->setObjectName(QStringLiteral("edtBanco"));
    auto* btnBanco = new QToolButton(this);
    btnBanco->setObjectName(QStringLiteral("btnBanco"));
    btnBanco->setText(QStringLiteral("..."));
    btnBanco->setToolTip(QStringLiteral("Procurar o arquivo do banco de dados"));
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
    // The path first: with the embedded database it is the one field that matters.
    edtServidor->setPlaceholderText(QStringLiteral("vazio: banco embutido neste computador"));
    // Kind and engine are chosen when the database is created (notivo-cli db criar): shown, not edited.
    lblTipoBanco = new QLabel(this);
    lblTipoBanco->setObjectName(QStringLiteral("lblTipoBanco"));
    f->addRow(QStringLiteral("Tipo"), lblTipoBanco);
    fBtnBanco = btnBanco;
    connect(edtServidor, &QLineEdit::textChanged, this, &TfrmConfiguracao::doAtualizaTipoBanco);
    f->addRow(QStringLiteral("Caminho Banco de Dados"), linhaBanco);
    f->addRow(QStringLiteral("Servidor"), edtServidor);
    f->addRow(QStringLiteral("Porta"), edtPorta);
    f->addRow(QStringLiteral("Usuário"), edtUsuario);
    f->addRow(QStringLiteral("Senha"), edtSenha);
    return grupoConexao;
}

QGroupBox* TfrmConfiguracao::doCriaGrupoParametros()
{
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
        = caixa(QStringLiteral("ckbExigeResponsavelTecnico"), QStringLiteral("UF exige Responsável Técnico"));
    ckbModoSincrono = caixa(QStringLiteral("ckbModoSincrono"), QStringLiteral("Modo Síncrono"));
    ckbReformaTributaria = caixa(
        QStringLiteral("ckbReformaTributaria"), QStringLiteral("Habilita TAGs Reforma Tributária (Regime Normal)"));
    auto* nota = new QLabel(
        QStringLiteral(
            "* Atenção: Só habilite se os produtos estiverem devidamente classificados com CST e CClasstrib"),
        this);
    nota->setObjectName(QStringLiteral("lblAtencaoReforma"));
    nota->setStyleSheet(QStringLiteral("color: rgb(234,32,39);"));
    nota->setWordWrap(true);
    p->addWidget(nota);
    return grupoParametros;
}

// Where the program talks to the SEFAZ: a company proxy or a test authority needs these.
QGroupBox* TfrmConfiguracao::doCriaGrupoSefaz()
{
    auto* grupoSefaz = new QGroupBox(QStringLiteral("Comunicação com a SEFAZ"), this);
    auto* fs = new QFormLayout(grupoSefaz);
    auto arquivo = [this](const char* aNome, const char* aBotao, const QString& aDica) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(aNome));
        e->setToolTip(aDica);
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(aBotao));
        b->setText(QStringLiteral("..."));
        b->setToolTip(QStringLiteral("Procurar o arquivo"));
        auto* l = new QHBoxLayout();
        l->addWidget(e, 1);
        l->addWidget(b);
        return std::make_tuple(e, b, l);
    };
    auto [ca, btnCA, linhaCA] = arquivo("edtArquivoCA", "btnArquivoCA",
        QStringLiteral("Arquivo PEM com autoridades certificadoras confiáveis além das do sistema e da ICP-Brasil "
                       "(por exemplo, a de um proxy da empresa ou de um ambiente de testes). Vazio: nenhuma."));
    edtArquivoCA = ca;
    edtArquivoCA->setPlaceholderText(QStringLiteral("vazio: só as autoridades do sistema e da ICP-Brasil"));
    auto [ws, btnWS, linhaWS] = arquivo("edtServicosSefaz", "btnServicosSefaz",
        QStringLiteral("Arquivo com a tabela de endereços dos Web Services da SEFAZ, usado no lugar da tabela que "
                       "acompanha o programa. Vazio: a tabela do programa."));
    edtServicosSefaz = ws;
    edtServicosSefaz->setPlaceholderText(QStringLiteral("vazio: a tabela que acompanha o programa"));
    edtEnderecoTesteInternet = new QLineEdit(this);
    edtEnderecoTesteInternet->setObjectName(QStringLiteral("edtEnderecoTesteInternet"));
    edtEnderecoTesteInternet->setPlaceholderText(QStringLiteral("vazio: não testa a conexão"));
    edtEnderecoTesteInternet->setToolTip(
        QStringLiteral("Endereço (servidor:porta) que o programa tenta alcançar antes de falar com a SEFAZ, para "
                       "dizer \"SEM CONEXÃO COM A INTERNET\" em vez de esperar. Vazio: o teste não é feito (rede "
                       "fechada, proxy)."));
    connect(btnCA, &QToolButton::clicked, this, &TfrmConfiguracao::btnArquivoCAClick);
    connect(btnWS, &QToolButton::clicked, this, &TfrmConfiguracao::btnServicosSefazClick);
    fs->addRow(QStringLiteral("Autoridade certificadora extra (CA)"), linhaCA);
    fs->addRow(QStringLiteral("Endereços dos Web Services"), linhaWS);
    fs->addRow(QStringLiteral("Teste de internet"), edtEnderecoTesteInternet);
    return grupoSefaz;
}

QHBoxLayout* TfrmConfiguracao::doCriaBotoes()
{
    auto* botoes = new QHBoxLayout();
    auto* btnGravar = botao(QStringLiteral("GRAVAR [F10]"), QStringLiteral("btnGravar"), QColor(22, 160, 133), this);
    btnGravar->setToolTip(QStringLiteral("Gravar as configurações (F10 ou Ctrl+S)"));
    btnGravar->setShortcut(QKeySequence(Qt::Key_F10));
    auto* gravarCtrlS = new QShortcut(QKeySequence::Save, this);
    connect(gravarCtrlS, &QShortcut::activated, this, &TfrmConfiguracao::btnGravarClick);
    auto* btnTestar
        = botao(QStringLiteral("TESTAR CONEXÃO"), QStringLiteral("btnTestarConexao"), QColor(41, 128, 185), this);
    btnTestar->setToolTip(QStringLiteral("Testa os dados digitados acima, sem gravá-los"));
    auto* btnAtualizacoes
        = botao(QStringLiteral("ATUALIZAÇÕES"), QStringLiteral("btnAtualizacoes"), QColor(202, 154, 30), this);
    auto* btnVersao = botao(
        QStringLiteral("GRAVAR VERSÃO ATUAL NO LOG"), QStringLiteral("btnGravarVersao"), QColor(56, 56, 56), this);
    connect(btnGravar, &QPushButton::clicked, this, &TfrmConfiguracao::btnGravarClick);
    connect(btnTestar, &QPushButton::clicked, this, &TfrmConfiguracao::btnTestarConexaoClick);
    connect(btnAtualizacoes, &QPushButton::clicked, this, &TfrmConfiguracao::btnAtualizacoesClick);
    connect(btnVersao, &QPushButton::clicked, this, &TfrmConfiguracao::btnGravarVersaoClick);
    for (auto* b : { btnGravar, btnTestar, btnAtualizacoes, btnVersao })
        botoes->addWidget(b);
    return botoes;
}

// fields, then the buttons, top to bottom
void TfrmConfiguracao::doOrdemDoTab()
{
    static const char* const ordem[] = { "edtBanco", "btnBanco", "edtServidor", "edtPorta", "edtUsuario", "edtSenha",
        "ckbExibeDashboard", "ckbLogSQL", "ckbGravaLogEnvioParametros", "ckbExigeResponsavelTecnico", "ckbModoSincrono",
        "ckbReformaTributaria", "edtArquivoCA", "btnArquivoCA", "edtServicosSefaz", "btnServicosSefaz",
        "edtEnderecoTesteInternet", "btnGravar", "btnTestarConexao", "btnAtualizacoes", "btnGravarVersao" };
    for (size_t i = 1; i < std::size(ordem); ++i)
        QWidget::setTabOrder(
            findChild<QWidget*>(QLatin1String(ordem[i - 1])), findChild<QWidget*>(QLatin1String(ordem[i])));
}

void TfrmConfiguracao::FormShow()
{
    try {
        edtServidor->setText(THelperIni::doLeString(CONEXAO, QStringLiteral("Servidor")));
        edtBanco->setText(THelperIni::doLeString(CONEXAO, QStringLiteral("Database")));
        edtUsuario->setText(
            THelperIni::doLeString(CONEXAO, QStringLiteral("User_name"), QString(), QStringLiteral("SYSDBA")));
        edtSenha->setText(THelperIni::doLeString(CONEXAO, QStringLiteral("Password")));
        // Without a stored port, the kind's own (3050 for Firebird): a saved 3050 would send MySQL or
        // PostgreSQL to the wrong port.
        const auto tipo = static_cast<TTipoBanco>(THelperIni::doLeInteger(CONEXAO, QStringLiteral("TIPO_BANCO")));
        const QString portaPadrao = tipo >= tbFirebird && tipo <= tbMySQL && tipo != tbSQLite
            ? TConexaoQtSql::PortaPadrao(tipo)
            : QStringLiteral("3050");
        edtPorta->setText(THelperIni::doLeString(CONEXAO, QStringLiteral("Porta"), QString(), portaPadrao));
        doAtualizaTipoBanco();
        ckbExibeDashboard->setChecked(
            THelperIni::doLeBoolean(PARAMETROS, QStringLiteral("EXIBE_DASHBOARD"), QString(), true));
        ckbLogSQL->setChecked(THelperIni::doLeBoolean(PARAMETROS, QStringLiteral("GRAVAR_LOG_SQL")));
        ckbGravaLogEnvioParametros->setChecked(
            THelperIni::doLeBoolean(PARAMETROS, QStringLiteral("GRAVAR_LOG_CAMPOS")));
        ckbExigeResponsavelTecnico->setChecked(
            THelperIni::doLeBoolean(PARAMETROS, QStringLiteral("EXIGE_RESPONSAVEL_TECNICO")));
        ckbModoSincrono->setChecked(THelperIni::doLeBoolean(PARAMETROS, QStringLiteral("MODO_SINCRONO")));
        // absent, the NF-e assembly writes the reform groups (1): the box shows what the NF-e will carry
        ckbReformaTributaria->setChecked(
            THelperIni::doLeBoolean(PARAMETROS, QStringLiteral("RPA_REFORMA_TRIBUTARIA"), QString(), true));
        edtArquivoCA->setText(THelperIni::doLeString(PARAMETROS, QStringLiteral("ARQUIVO_CA_ADICIONAL")));
        edtServicosSefaz->setText(THelperIni::doLeString(PARAMETROS, QStringLiteral("SERVICOS_SEFAZ")));
        // absent, the probe goes to the default address: shown, so that emptying the field is what skips it
        edtEnderecoTesteInternet->setText(THelperIni::doLeString(
            PARAMETROS, QStringLiteral("ENDERECO_TESTE_INTERNET"), QString(), ENDERECO_TESTE_PADRAO));
        fValoresGravados = doValoresTela();
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

void TfrmConfiguracao::btnGravarClick()
{
    try {
        const QStringList conexaoAntes = doValoresConexao();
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
        THelperIni::doGravaString(
            PARAMETROS, QStringLiteral("ARQUIVO_CA_ADICIONAL"), ini, edtArquivoCA->text().trimmed());
        THelperIni::doGravaString(
            PARAMETROS, QStringLiteral("SERVICOS_SEFAZ"), ini, edtServicosSefaz->text().trimmed());
        THelperIni::doGravaString(
            PARAMETROS, QStringLiteral("ENDERECO_TESTE_INTERNET"), ini, edtEnderecoTesteInternet->text().trimmed());
        fValoresGravados = doValoresTela();
        // The running program follows the saved connection (not only the next start).
        if (conexaoAntes != doValoresConexao() && TdmDados::Instancia()) {
            fConexaoAlterada = true;
            const QString erro = doReconectaPrograma();
            if (!erro.isEmpty()) {
                TfrmWindowsAlert::doExibeDialogWarning(QStringLiteral("AVISO"),
                    QStringLiteral("Configurações gravadas, mas o banco de dados não abriu com elas:\r\n\r\n") + erro);
                return;
            }
        }
        TfrmWindowsAlert::doExibeDialogSuccess(QStringLiteral("AVISO"), QStringLiteral("Configurações gravadas !"));
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

QString TfrmConfiguracao::doTestaConexao(const QString& aServidor,
    const QString& aBanco,
    const QString& aUsuario,
    const QString& aSenha,
    const QString& aPorta)
{
    const int tipo = THelperIni::doLeInteger(CONEXAO, QStringLiteral("TIPO_BANCO"), QString(), 0);
    const int engine = THelperIni::doLeInteger(CONEXAO, QStringLiteral("TIPO_ENGINE"), QString(), 0);
    if (aBanco.trimmed().isEmpty())
        return QStringLiteral("Informe o caminho do banco de dados.");
    // SQLite would create an empty file where none is: a typo must not pass for a database.
    if (tipo == tbSQLite && !QFileInfo::exists(aBanco.trimmed()))
        return QStringLiteral("O arquivo \"%1\" não existe.").arg(aBanco.trimmed());
    const TTipoBanco tipoAtual = TFactoryConexao::TipoBancoAtual();
    const int engineAtual = TFactoryConexao::TipoEngineAtual();
    try {
        // A connection of its own: the program's connection is left as it is.
        iConexaoPtr teste = TFactoryConexao::New(tipo, engine);
        TFactoryConexao::DefinirAtuais(tipoAtual, engineAtual);
        teste->DataBase(aBanco.trimmed())
            .User(aUsuario.trimmed())
            .Password(aSenha)
            .Porta(aPorta)
            .Server(aServidor.trimmed())
            .Driver(THelperIni::doLeString(CONEXAO, QStringLiteral("Driver")))
            .LerParametros();
        teste->Conectar();
        // Through the connection itself, so that every engine answers the same way.
        bool notivo = true;
        try {
            teste->ExecuteSQLDireto(QStringLiteral("SELECT COUNT(*) FROM TB_EMPRESA"));
        } catch (const std::exception&) {
            notivo = false;
        }
        teste->Desconectar();
        if (!notivo)
            return QStringLiteral("O banco abriu, mas não é um banco do Notivo (não tem a tabela TB_EMPRESA): confira "
                                  "o caminho.");
        return QString();
    } catch (const std::exception& e) {
        TFactoryConexao::DefinirAtuais(tipoAtual, engineAtual);
        const QString texto = MensagemDe(e);
        const QString traducao = THelperErroBanco::doTraduz(texto);
        THelperErroBanco::doRegistra(QStringLiteral("[TESTAR CONEXÃO] ") + texto);
        return traducao.isEmpty() ? texto : traducao;
    }
}

QString TfrmConfiguracao::doReconectaPrograma()
{
    TdmDados* dm = TdmDados::Instancia();
    if (!dm)
        return QStringLiteral("Módulo de dados não criado.");
    try {
        dm->fConexao = TFactoryConexao::New();
        dm->doCarregaEmissores();
        return QString();
    } catch (const std::exception& e) {
        const QString texto = MensagemDe(e);
        THelperErroBanco::doRegistra(QStringLiteral("[ABRIR BANCO DE DADOS] ") + texto);
        const QString traducao = THelperErroBanco::doTraduz(texto);
        return traducao.isEmpty() ? texto : traducao;
    }
}

void TfrmConfiguracao::btnTestarConexaoClick()
{
    // What is typed is tested, saved or not.
    const QString erro
        = doTestaConexao(edtServidor->text(), edtBanco->text(), edtUsuario->text(), edtSenha->text(), edtPorta->text());
    if (erro.isEmpty())
        TfrmWindowsAlert::doExibeDialogSuccess(
            QStringLiteral("AVISO"), QStringLiteral("Conectado com Banco de Dados !"));
    else
        TfrmWindowsAlert::doExibeDialogDanger(
            QStringLiteral("AVISO"), QStringLiteral("Não foi possível conectar !\r\n\r\n") + erro);
}

void TfrmConfiguracao::doAtualizaTipoBanco()
{
    const int tipo = THelperIni::doLeInteger(CONEXAO, QStringLiteral("TIPO_BANCO"));
    const int engine = THelperIni::doLeInteger(CONEXAO, QStringLiteral("TIPO_ENGINE"));
    const bool servidor = !edtServidor->text().trimmed().isEmpty();
    QString nome;
    bool arquivo = false;
    switch (tipo) {
    case tbFirebird:
        nome = servidor ? QStringLiteral("Firebird (servidor)") : QStringLiteral("Firebird (embutido)");
        arquivo = !servidor;
        break;
    case tbPostgreSQL:
        nome = QStringLiteral("PostgreSQL");
        break;
    case tbSQLite:
        nome = QStringLiteral("SQLite");
        arquivo = true;
        break;
    case tbSQLServer:
        nome = QStringLiteral("SQL Server");
        break;
    case tbMySQL:
        nome = QStringLiteral("MySQL / MariaDB");
        break;
    default:
        nome = QStringLiteral("desconhecido (%1)").arg(tipo);
    }
    lblTipoBanco->setText(QStringLiteral("%1 · motor de acesso %2").arg(nome).arg(engine));
    // A database on a server is named as the server sees it: a file of this computer would be wrong.
    fBtnBanco->setEnabled(arquivo);
    edtBanco->setPlaceholderText(arquivo ? QString()
            : tipo == tbFirebird         ? QStringLiteral("caminho do arquivo no servidor")
                                         : QStringLiteral("nome do banco no servidor"));
}

QStringList TfrmConfiguracao::doValoresConexao() const
{
    QStringList r;
    for (const char* chave : { "Servidor", "Database", "User_name", "Password", "Porta" })
        r << THelperIni::doLeString(CONEXAO, QLatin1String(chave));
    return r;
}

QStringList TfrmConfiguracao::doValoresTela() const
{
    QStringList r { edtServidor->text(), edtBanco->text(), edtUsuario->text(), edtSenha->text(), edtPorta->text(),
        edtArquivoCA->text(), edtServicosSefaz->text(), edtEnderecoTesteInternet->text() };
    for (const QCheckBox* c : { ckbExibeDashboard, ckbLogSQL, ckbGravaLogEnvioParametros, ckbExigeResponsavelTecnico,
             ckbModoSincrono, ckbReformaTributaria })
        r << (c->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    return r;
}

void TfrmConfiguracao::reject()
{
    if (doValoresTela() != fValoresGravados
        && TfrmWindowsAlert::doExibeConfirmationNao(QStringLiteral("CONFIRMAÇÃO"),
               QStringLiteral("Fechar sem gravar as configurações alteradas ?"), TTipoMensagem::tmQuestionWarning)
            != TModalResult::mrYes)
        return;
    QDialog::reject();
}

void TfrmConfiguracao::keyPressEvent(QKeyEvent* aEvento)
{
    // Enter moves on, as in the registry windows; on a button it presses it.
    if (aEvento->key() == Qt::Key_Return || aEvento->key() == Qt::Key_Enter) {
        if (auto* b = qobject_cast<QPushButton*>(focusWidget())) {
            b->click();
            return;
        }
        // the "..." pickers beside a path are passed over: Enter goes from field to field
        focusNextChild();
        for (int i = 0; i < 10 && qobject_cast<QToolButton*>(focusWidget()); ++i)
            focusNextChild();
        return;
    }
    QDialog::keyPressEvent(aEvento);
}

void TfrmConfiguracao::showEvent(QShowEvent* aEvento)
{
    // Never narrower than the buttons with their whole captions, nor shorter than what the layout needs at
    // that width: the reform note wraps, and the layout's own minimum leaves out the lines it wraps to.
    const int largura = std::max(620, layout()->totalMinimumSize().width());
    setMinimumSize(largura, std::max(layout()->totalMinimumSize().height(), layout()->totalHeightForWidth(largura)));
    QDialog::showEvent(aEvento);
    edtBanco->setFocus(Qt::OtherFocusReason);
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

void TfrmConfiguracao::btnArquivoCAClick()
{
    const QString arquivo = fEscolheArquivo(this, QStringLiteral("Autoridade Certificadora"), edtArquivoCA->text(),
        QStringLiteral("Certificados (*.pem *.crt *.cer);;Todos os arquivos (*)"));
    if (!arquivo.isEmpty())
        edtArquivoCA->setText(arquivo);
    edtArquivoCA->setFocus(Qt::OtherFocusReason);
}

void TfrmConfiguracao::btnServicosSefazClick()
{
    const QString arquivo = fEscolheArquivo(this, QStringLiteral("Endereços dos Web Services"),
        edtServicosSefaz->text(), QStringLiteral("Tabela de endereços (*.ini);;Todos os arquivos (*)"));
    if (!arquivo.isEmpty())
        edtServicosSefaz->setText(arquivo);
    edtServicosSefaz->setFocus(Qt::OtherFocusReason);
}

void TfrmConfiguracao::btnBancoClick()
{
    const QString arquivo = QFileDialog::getOpenFileName(this, QStringLiteral("Banco de Dados"), edtBanco->text(),
        QStringLiteral("Banco de dados (*.fdb *.FDB *.db *.sqlite);;Todos os arquivos (*)"));
    if (!arquivo.isEmpty())
        edtBanco->setText(arquivo);
}
