#include "TfrmEmissoresCadastro.h"

#include "TBlocoEndereco.h"
#include "TCampoCidade.h"
#include "TConsultasOnline.h"
#include "TGrupoOpcoes.h"
#include "THelperControles.h"
#include "TfrmCertificadoDigital.h"
#include "TfrmEmissoresConsulta.h"
#include "core/EErro.h"
#include "core/TEmailSmtp.h"
#include "core/THelperIni.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TdmDados.h"
#include "registries/TServiceCertificado.h"
#include "registries/TServiceCrt.h"
#include "registries/TServiceEmissor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

std::function<QString()> TfrmEmissoresCadastro::fEscolhePfx = [] {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), QStringLiteral("Selecione o Certificado"),
        QString(), QStringLiteral("Arquivos PFX (*.pfx);;Todos os Arquivos (*.*)"));
};
std::function<QString()> TfrmEmissoresCadastro::fEscolheLogo = [] {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), QStringLiteral("Selecione a Logomarca"),
        QString(), QStringLiteral("Imagens (*.png *.jpg *.jpeg *.bmp);;Todos os Arquivos (*.*)"));
};
std::function<QString(QWidget*)> TfrmEmissoresCadastro::fEscolheCertificadoA3 = [](QWidget* aPai) {
    TfrmCertificadoDigital frm(aPai);
    return frm.exec() == QDialog::Accepted ? frm.NumeroSerie() : QString();
};
std::function<std::optional<QString>(QWidget*, const QString&, const QString&)> TfrmEmissoresCadastro::fPedeSenhaPfx
    = [](QWidget* aPai, const QString& aArquivo, const QString& aAviso) -> std::optional<QString> {
    QInputDialog dialogo(aPai);
    dialogo.setObjectName(QStringLiteral("dlgSenhaCertificado"));
    dialogo.setWindowTitle(QStringLiteral("SENHA DO CERTIFICADO"));
    dialogo.setInputMode(QInputDialog::TextInput);
    dialogo.setTextEchoMode(QLineEdit::Password);
    dialogo.setLabelText((aAviso.isEmpty() ? QString() : aAviso + QStringLiteral("\n\n"))
        + QStringLiteral("Digite a senha do certificado \"%1\":").arg(aArquivo));
    dialogo.setOkButtonText(QStringLiteral("OK"));
    dialogo.setCancelButtonText(QStringLiteral("Cancelar"));
    if (dialogo.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialogo.textValue();
};
std::function<QDate()> TfrmEmissoresCadastro::fHoje = [] { return QDate::currentDate(); };

namespace {
QLineEdit* edit(const char* aNome, QWidget* aPai)
{
    auto* e = new QLineEdit(aPai);
    e->setObjectName(QLatin1String(aNome));
    return e;
}

QPushButton* botao(const char* aNome, const QString& aTexto, QWidget* aPai)
{
    auto* b = new QPushButton(aTexto, aPai);
    b->setObjectName(QLatin1String(aNome));
    b->setAutoDefault(false);
    return b;
}

QWidget* linha(QWidget* aPai, std::initializer_list<QWidget*> aControles)
{
    auto* w = new QWidget(aPai);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    for (QWidget* c : aControles)
        l->addWidget(c);
    return w;
}

QFormLayout* formulario(QWidget* aPai)
{
    auto* f = new QFormLayout(aPai);
    f->setLabelAlignment(Qt::AlignRight);
    f->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    return f;
}

const QString SENHA_GRAVADA = QStringLiteral("•••••• (gravada; digite para trocar)");
} // namespace

TfrmEmissoresCadastro::TfrmEmissoresCadastro(TClientDataSet& aDts, QWidget* aPai)
    : TfrmPadraoCadastro(aDts, QStringLiteral("EMISSORES"), aPai)
{
    setObjectName(QStringLiteral("frmEmissoresCadastro"));
    doDefineTabela(QStringLiteral("TB_EMPRESA"), QStringLiteral("ID_EMPRESA"), false);
    pgcEmissor = new QTabWidget(this);
    pgcEmissor->setObjectName(QStringLiteral("pgcEmissor"));
    doAdicionaCampo(QString(), pgcEmissor);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setStyleSheet(QStringLiteral("color: rgb(223,113,2); font-weight: bold;"));
    doAdicionaCampo(QString(), lblStatus);

    // The pages, then the fields and their columns page by page (also the Tab order).
    pgcEmissor->addTab(doCriaPaginaCadastro(), QStringLiteral("Cadastro"));
    pgcEmissor->addTab(doCriaPaginaConfiguracao(), QStringLiteral("Configurações NF-e"));
    pgcEmissor->addTab(doCriaPaginaEmail(), QStringLiteral("Servidor de E-mail"));
    doVinculaCampos();
    doPreencheListas();
    connect(fEndereco->btnCEP, &QPushButton::clicked, this, &TfrmEmissoresCadastro::btnCEPClick);
    connect(sSpeedButton2, &QPushButton::clicked, this, &TfrmEmissoresCadastro::sSpeedButton2Click);
    connect(sSpeedButton3, &QPushButton::clicked, this, &TfrmEmissoresCadastro::sSpeedButton3Click);
    connect(sSpeedButton4, &QPushButton::clicked, this, &TfrmEmissoresCadastro::sSpeedButton4Click);
    connect(sSpeedButton5, &QPushButton::clicked, this, &TfrmEmissoresCadastro::sSpeedButton5Click);
    connect(sSpeedButton6, &QPushButton::clicked, this, &TfrmEmissoresCadastro::sSpeedButton6Click);
    connect(sSpeedButton7, &QPushButton::clicked, this, &TfrmEmissoresCadastro::sSpeedButton7Click);
    setMinimumWidth(980);
}

// Page "Cadastro".
QWidget* TfrmEmissoresCadastro::doCriaPaginaCadastro()
{
    auto* cadastro = new QWidget(pgcEmissor);
    auto* grade = new QGridLayout(cadastro);
    auto* esquerda = formulario(nullptr);
    auto* direita = formulario(nullptr);
    grade->addLayout(esquerda, 0, 0);
    grade->addLayout(direita, 0, 1);
    edtRazaoSocial = edit("edtRazaoSocial", cadastro);
    edtNomeFantasia = edit("edtNomeFantasia", cadastro);
    edtCnpj = edit("edtCnpj", cadastro);
    THelperControles::doMascara(edtCnpj, TMascara::tmCnpjCpf); // shown formatted; checked by the service
    sSpeedButton3 = botao("sSpeedButton3", QStringLiteral("Consultar CNPJ"), cadastro);
    sSpeedButton3->setToolTip(QStringLiteral("Preenche os dados da empresa pelo CNPJ (pela internet)"));
    edtIE = edit("edtIE", cadastro);
    fEndereco = new TBlocoEndereco(cadastro);
    edtFone = edit("edtFone", cadastro);
    THelperControles::doMascara(edtFone, TMascara::tmFone);
    edtEmail = edit("edtEmail", cadastro);
    cmbCRT = new QComboBox(cadastro);
    cmbCRT->setObjectName(QStringLiteral("cmbCRT"));
    // The regimes are filled when the window opens, after the layout took the empty list's width: the box
    // takes the column's width instead (the open list shows the long names whole).
    cmbCRT->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    cmbCRT->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbCRT->setMinimumContentsLength(24);
    edtCnpjAutorizado = edit("edtCnpjAutorizado", cadastro);
    ckbEmissorPadrao = new QCheckBox(QStringLiteral("Emissor Padrão ?"), cadastro);
    ckbEmissorPadrao->setObjectName(QStringLiteral("ckbEmissorPadrao"));
    edtAliquotaSN = edit("edtAliquotaSN", cadastro);
    edtAliquotaSN->setMaximumWidth(110);
    esquerda->addRow(QStringLiteral("Razão Social"), edtRazaoSocial);
    esquerda->addRow(QStringLiteral("Nome Fantasia"), edtNomeFantasia);
    esquerda->addRow(QStringLiteral("CNPJ"), linha(cadastro, { edtCnpj, sSpeedButton3 }));
    esquerda->addRow(QStringLiteral("Inscrição Estadual"), edtIE);
    fEndereco->doAdicionaLinhas(esquerda, false);
    direita->addRow(QStringLiteral("Complemento"), fEndereco->edtComplemento);
    direita->addRow(QStringLiteral("Fone 1"), edtFone);
    direita->addRow(QStringLiteral("E-mail"), edtEmail);
    direita->addRow(QStringLiteral("CRT ( Código do Regime Tributário )"), cmbCRT);
    direita->addRow(QStringLiteral("CNPJs Autorizados para\nDownload ( separar com \",\" )"), edtCnpjAutorizado);
    direita->addRow(QString(), ckbEmissorPadrao);
    direita->addRow(QStringLiteral("% Crédito SN"), edtAliquotaSN);
    auto* nota = new QLabel(
        QStringLiteral("* Se UF for BA e estiver vazio o campo, será enviado o CNPJ da SEFAZ: 13.937.073/0001-56"),
        cadastro);
    nota->setObjectName(QStringLiteral("lblObservacaoBA"));
    nota->setStyleSheet(QStringLiteral("color: rgb(120,120,120);"));
    grade->addWidget(nota, 1, 0, 1, 2);
    return cadastro;
}

// Page "Configurações NF-e": parameters over web service on the left, certificate over DANFE on the right.
QWidget* TfrmEmissoresCadastro::doCriaPaginaConfiguracao()
{
    auto* config = new QWidget(pgcEmissor);
    auto* gradeConfig = new QGridLayout(config);
    auto* gParametros = new QGroupBox(QStringLiteral("Parâmetros NF-e"), config);
    auto* fParametros = formulario(gParametros);
    edtSerie = edit("edtSerie", gParametros);
    edtNumeroNota = edit("edtNumeroNota", gParametros);
    edtSerieInicial = edit("edtSerieInicial", gParametros);
    cmbSSLLib = new QComboBox(gParametros);
    cmbSSLLib->setObjectName(QStringLiteral("cmbSSLLib"));
    cmbSSLType = new QComboBox(gParametros);
    cmbSSLType->setObjectName(QStringLiteral("cmbSSLType"));
    fParametros->addRow(QStringLiteral("Série"), edtSerie);
    fParametros->addRow(QStringLiteral("Nº NF-e Inicial"), edtNumeroNota);
    fParametros->addRow(QStringLiteral("Nº Série Inicial"), edtSerieInicial);
    fParametros->addRow(QStringLiteral("SSLLib"), cmbSSLLib);
    fParametros->addRow(QStringLiteral("SSLType"), cmbSSLType);
    gradeConfig->addWidget(gParametros, 0, 0);

    // Two columns of about the same height (parameters over web service, certificate over DANFE): the page
    // stays short enough for a 768 px screen with GRAVAR in sight.
    gradeConfig->addWidget(doCriaGrupoCertificado(config), 0, 1);

    auto* gDanfe = new QGroupBox(QStringLiteral("DANFE"), config);
    auto* fDanfe = formulario(gDanfe);
    edtLogomarca = edit("edtLogomarca", gDanfe);
    sSpeedButton5 = botao("sSpeedButton5", QStringLiteral("..."), gDanfe);
    rgOrientacao = new TGrupoOpcoes(QStringLiteral("Orientação"), 2, gDanfe);
    rgOrientacao->setObjectName(QStringLiteral("rgOrientacao"));
    rgOrientacao->doAdiciona(QStringLiteral("Retrato"), QStringLiteral("R"));
    rgOrientacao->doAdiciona(QStringLiteral("Paisagem"), QStringLiteral("P"));
    fDanfe->addRow(QStringLiteral("Caminho da Logomarca"), linha(gDanfe, { edtLogomarca, sSpeedButton5 }));
    fDanfe->addRow(QString(), rgOrientacao);
    gradeConfig->addWidget(gDanfe, 1, 1);

    auto* gWeb = new QGroupBox(QStringLiteral("WebService"), config);
    auto* fWeb = formulario(gWeb);
    edtTimeout = edit("edtTimeout", gWeb);
    edtTimeout->setToolTip(
        QStringLiteral("Tempo em milissegundos que o sistema vai aguardar por uma resposta do servidor "
                       "da SEFAZ. \r\n\r\nSe não houver resposta dentro desse tempo um erro será gerado "
                       "e a rotina será abortada."));
    edtAguardaRetorno = edit("edtAguardaRetorno", gWeb);
    edtAguardaRetorno->setToolTip(
        QStringLiteral("Tempo em milissegundos entre o Envio e a primeira Consulta para saber o "
                       "resultado do processamento do lote de notas."));
    edtNumeroTentativas = edit("edtNumeroTentativas", gWeb);
    edtNumeroTentativas->setToolTip(
        QStringLiteral("Quantidade de tentativas que o sistema vai enviar consultas para obter "
                       "o resultado do processamento do lote após o envio."));
    edtNumeroTentativas->setValidator(new QIntValidator(0, 5, edtNumeroTentativas));
    edtIntervaloTentativas = edit("edtIntervaloTentativas", gWeb);
    edtIntervaloTentativas->setToolTip(
        QStringLiteral("Tempo em milissegundos entre uma tentativa e outra, ou seja, entre "
                       "uma consulta e outra para obter o resultado do processamento do "
                       "lote enviado."));
    cmbVersaoNFe = new QComboBox(gWeb);
    cmbVersaoNFe->setObjectName(QStringLiteral("cmbVersaoNFe"));
    rgAmbiente = new TGrupoOpcoes(QStringLiteral("Ambiente"), 2, gWeb);
    rgAmbiente->setObjectName(QStringLiteral("rgAmbiente"));
    rgAmbiente->doAdiciona(QStringLiteral("Homologação"), QStringLiteral("H"));
    rgAmbiente->doAdiciona(QStringLiteral("Produção"), QStringLiteral("P"));
    // a DANFE setting: shown in that group, which leaves the left column short enough
    ckbExibeFormaPagamento = new QCheckBox(QStringLiteral("Exibe forma de pagamento no rodapé"), gDanfe);
    ckbExibeFormaPagamento->setObjectName(QStringLiteral("ckbExibeFormaPagamento"));
    fDanfe->addRow(QString(), ckbExibeFormaPagamento);
    fWeb->addRow(QStringLiteral("TimeOut Envio"), edtTimeout);
    fWeb->addRow(QStringLiteral("Tempo 1º Consulta"), edtAguardaRetorno);
    fWeb->addRow(QStringLiteral("Nº de Tentativas"), edtNumeroTentativas);
    fWeb->addRow(QStringLiteral("Interv. entre Tentativas"), edtIntervaloTentativas);
    fWeb->addRow(QStringLiteral("Versão NF-e"), cmbVersaoNFe);
    fWeb->addRow(QString(), rgAmbiente);
    gradeConfig->addWidget(gWeb, 1, 0);
    gradeConfig->setRowStretch(2, 1);
    return config;
}

QGroupBox* TfrmEmissoresCadastro::doCriaGrupoCertificado(QWidget* aPai)
{
    auto* gCertificado = new QGroupBox(QStringLiteral("Certificado Digital"), aPai);
    auto* fCertificado = formulario(gCertificado);
    rgTipoCertificado = new TGrupoOpcoes(QStringLiteral("Tipo"), 2, gCertificado);
    rgTipoCertificado->setObjectName(QStringLiteral("rgTipoCertificado"));
    rgTipoCertificado->doAdiciona(QStringLiteral("A1"), QStringLiteral("A1"));
    rgTipoCertificado->doAdiciona(QStringLiteral("A3"), QStringLiteral("A3"));
    edtCertificadoNumero = edit("edtCertificadoNumero", gCertificado);
    sSpeedButton2 = botao("sSpeedButton2", QStringLiteral("..."), gCertificado);
    sSpeedButton2->setToolTip(QStringLiteral("Carregar Certificado: arquivo PFX (A1) ou certificado do token (A3)"));
    edtSenhaCertificado = edit("edtSenhaCertificado", gCertificado);
    edtSenhaCertificado->setEchoMode(QLineEdit::Password);
    sSpeedButton4 = botao("sSpeedButton4", QStringLiteral("TESTAR CERTIFICADO"), gCertificado);
    lblValidadeCertificado = new QLabel(gCertificado);
    lblValidadeCertificado->setObjectName(QStringLiteral("lblValidadeCertificado"));
    lblValidadeCertificado->setWordWrap(true);
    // the whole width of the group and room for two lines: a notice set after the window opened is read whole
    lblValidadeCertificado->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    lblValidadeCertificado->setMinimumHeight(2 * lblValidadeCertificado->fontMetrics().lineSpacing());
    mmCadeia = new QPlainTextEdit(gCertificado);
    mmCadeia->setObjectName(QStringLiteral("mmCadeia"));
    mmCadeia->setReadOnly(true);
    mmCadeia->setFixedHeight(52);
    mmCadeia->setPlaceholderText(QStringLiteral("Cadeia do certificado até a raiz ICP-Brasil"));
    fCertificado->addRow(QString(), rgTipoCertificado);
    fCertificado->addRow(
        QStringLiteral("Carregar Certificado"), linha(gCertificado, { edtCertificadoNumero, sSpeedButton2 }));
    fCertificado->addRow(QStringLiteral("Senha"), edtSenhaCertificado);
    fCertificado->addRow(QString(), sSpeedButton4);
    fCertificado->addRow(QString(), lblValidadeCertificado);
    fCertificado->addRow(QStringLiteral("Cadeia"), mmCadeia);
    return gCertificado;
}

// Page "Servidor de E-mail".
QWidget* TfrmEmissoresCadastro::doCriaPaginaEmail()
{
    auto* email = new QWidget(pgcEmissor);
    auto* fEmail = formulario(email);
    edtSmtpServidor = edit("edtSmtpServidor", email);
    edtSmtpPorta = edit("edtSmtpPorta", email);
    edtSmtpPorta->setMaximumWidth(110);
    edtSmtpUsuario = edit("edtSmtpUsuario", email);
    edtSmtpSenha = edit("edtSmtpSenha", email);
    edtSmtpSenha->setEchoMode(QLineEdit::Password);
    edtEmailContador = edit("edtEmailContador", email);
    ckbSSL = new QCheckBox(QStringLiteral("Requer autenticação SSL"), email);
    ckbSSL->setObjectName(QStringLiteral("ckbSSL"));
    ckbTLS = new QCheckBox(QStringLiteral("Requer autenticação TLS"), email);
    ckbTLS->setObjectName(QStringLiteral("ckbTLS"));
    ckbEmailAutomatico
        = new QCheckBox(QStringLiteral("Enviar nota para o cliente automaticamente após autorização"), email);
    ckbEmailAutomatico->setObjectName(QStringLiteral("ckbEmailAutomatico"));
    edtEmailTeste = edit("edtEmailTeste", email);
    edtEmailTeste->setPlaceholderText(QStringLiteral("E-mail de teste"));
    THelperControles::doMinusculas(edtEmailTeste);
    sSpeedButton6 = botao("sSpeedButton6", QStringLiteral("TESTAR SERVIDOR DE E-MAIL"), email);
    sSpeedButton7 = botao("sSpeedButton7", QStringLiteral("Atualizar Configurações de SMTP"), email);
    lblStatusEmail = new QLabel(email);
    lblStatusEmail->setObjectName(QStringLiteral("lblStatusEmail"));
    lblStatusEmail->setStyleSheet(QStringLiteral("color: rgb(223,113,2); font-weight: bold;"));
    fEmail->addRow(QStringLiteral("Servidor SMTP"), edtSmtpServidor);
    fEmail->addRow(QStringLiteral("Porta"), edtSmtpPorta);
    fEmail->addRow(QStringLiteral("Usuário"), edtSmtpUsuario);
    fEmail->addRow(QStringLiteral("Senha"), edtSmtpSenha);
    fEmail->addRow(QStringLiteral("E-mail do Contador"), edtEmailContador);
    fEmail->addRow(QString(), linha(email, { ckbSSL, ckbTLS }));
    fEmail->addRow(QString(), ckbEmailAutomatico);
    fEmail->addRow(QStringLiteral("Teste"), linha(email, { edtEmailTeste, sSpeedButton6 }));
    fEmail->addRow(QString(), sSpeedButton7);
    fEmail->addRow(QString(), lblStatusEmail);
    return email;
}

// The fields and their columns, page by page (also the Tab order). The checks are the service's.
void TfrmEmissoresCadastro::doVinculaCampos()
{
    doVincula(edtRazaoSocial, QStringLiteral("RAZAO_SOCIAL")).Mascara(TMascara::tmMaiusculas);
    doVincula(edtNomeFantasia, QStringLiteral("NOME_FANTASIA")).Mascara(TMascara::tmMaiusculas);
    doVincula(edtCnpj, QStringLiteral("CNPJ"));
    doVincula(edtIE, QStringLiteral("IE")).Mascara(TMascara::tmMaiusculas);
    fEndereco->doVincula(*this);
    doVincula(edtFone, QStringLiteral("FONE"));
    doVincula(edtEmail, QStringLiteral("EMAIL")).Mascara(TMascara::tmMinusculas);
    doVincula(cmbCRT, QStringLiteral("CRT"));
    doVincula(edtCnpjAutorizado, QStringLiteral("CNPJ_AUTORIZADO")).Mascara(TMascara::tmMaiusculas);
    doVincula(ckbEmissorPadrao, QStringLiteral("EMISSOR_PADRAO"));
    doVincula(edtAliquotaSN, QStringLiteral("ALIQUOTA_SN"));
    doVincula(edtSerie, QStringLiteral("SERIE")).Mascara(TMascara::tmDigitos);
    doVincula(edtNumeroNota, QStringLiteral("NUMERO_NOTA")).Mascara(TMascara::tmDigitos);
    doVincula(edtSerieInicial, QStringLiteral("SERIE_INICIAL")).Mascara(TMascara::tmDigitos);
    doVincula(cmbSSLLib, QStringLiteral("SSLLIB"));
    doVincula(cmbSSLType, QStringLiteral("SSLTYPE"));
    doVincula(rgTipoCertificado, QStringLiteral("TIPO_CERTIFICADO"));
    doVincula(edtCertificadoNumero, QStringLiteral("CERTIFICADO_NUMERO"));
    doVincula(edtLogomarca, QStringLiteral("LOGOMARCA"));
    doVincula(rgOrientacao, QStringLiteral("DANFE_ORIENTACAO"));
    doVincula(ckbExibeFormaPagamento, QStringLiteral("EXIBE_FORMA_PAGAMENTO_RODAPE"));
    doVincula(edtTimeout, QStringLiteral("TIMEOUT")).Mascara(TMascara::tmDigitos);
    doVincula(edtAguardaRetorno, QStringLiteral("AGUARDA_RETORNO")).Mascara(TMascara::tmDigitos);
    doVincula(edtNumeroTentativas, QStringLiteral("NUMERO_TENTATIVAS"));
    doVincula(edtIntervaloTentativas, QStringLiteral("INTERVALO_TENTATIVAS")).Mascara(TMascara::tmDigitos);
    doVincula(cmbVersaoNFe, QStringLiteral("VERSAO_NFE"));
    doVincula(rgAmbiente, QStringLiteral("WS_TIPO_AMBIENTE"));
    doVincula(edtSmtpServidor, QStringLiteral("SMTP_SERVIDOR")).Mascara(TMascara::tmMinusculas);
    doVincula(edtSmtpPorta, QStringLiteral("SMTP_PORTA")).Mascara(TMascara::tmDigitos);
    doVincula(edtSmtpUsuario, QStringLiteral("SMTP_USUARIO")).Mascara(TMascara::tmMinusculas);
    doVincula(edtEmailContador, QStringLiteral("EMAIL_CONTADOR")).Mascara(TMascara::tmMinusculas);
    doVincula(ckbEmailAutomatico, QStringLiteral("EMAIL_AUTOMATICO"));
}

// The lists show words a bookkeeper reads for the stored positions; the component's name of each is its tip.
void TfrmEmissoresCadastro::doPreencheListas()
{
    const QStringList nomes[]
        = { TServiceEmissor::NomesSSLLib(), TServiceEmissor::NomesSSLType(), TServiceEmissor::NomesVersaoNFe() };
    const QStringList rotulos[] = {
        { QStringLiteral("Nenhuma"), QStringLiteral("OpenSSL"), QStringLiteral("Capicom"),
            QStringLiteral("Capicom (SOAP)"), QStringLiteral("Padrão do sistema"), QStringLiteral("Personalizada") },
        { QStringLiteral("Automático"), QStringLiteral("SSL 2"), QStringLiteral("SSL 3"), QStringLiteral("TLS 1.0"),
            QStringLiteral("TLS 1.1"), QStringLiteral("TLS 1.2"), QStringLiteral("TLS 1.3"), QStringLiteral("SSH 2") },
        { QStringLiteral("Versão 2.00"), QStringLiteral("Versão 3.00"), QStringLiteral("Versão 3.10"),
            QStringLiteral("Versão 4.00") },
    };
    QComboBox* combos[] = { cmbSSLLib, cmbSSLType, cmbVersaoNFe };
    for (int i = 0; i < 3; ++i) {
        for (int p = 0; p < nomes[i].size(); ++p) {
            combos[i]->addItem(rotulos[i].value(p, nomes[i].at(p)), p);
            combos[i]->setItemData(p, nomes[i].at(p), Qt::ToolTipRole);
        }
        combos[i]->setCurrentIndex(0);
    }
}

void TfrmEmissoresCadastro::showEvent(QShowEvent* aEvento)
{
    if (!fCidadesCarregadas) {
        fCidadesCarregadas = true;
        fEndereco->cmbCidade->doCarregaCidades();
        try {
            TClientDataSet crt;
            TServiceCrt::doCarregaCrt(crt);
            for (crt.First(); !crt.Eof(); crt.Next())
                cmbCRT->addItem(crt.FieldByName(QStringLiteral("DESCRICAO")).AsString(),
                    crt.FieldByName(QStringLiteral("ID_CRT")).AsInteger());
            cmbCRT->setCurrentIndex(-1);
        } catch (const std::exception& e) {
            TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
        }
    }
    TfrmPadraoCadastro::showEvent(aEvento);
}

void TfrmEmissoresCadastro::doAposCarregar()
{
    fAmbienteGravado = fInserindo ? QString() : TServiceEmissor::doAmbiente(dts);
    pgcEmissor->setCurrentIndex(0);
    fEndereco->doMostraCidade();
    ckbSSL->setChecked(dts.FieldByName(QStringLiteral("SMTP_SSL")).AsString().trimmed() == QLatin1String("T"));
    ckbTLS->setChecked(dts.FieldByName(QStringLiteral("SMTP_TLS")).AsString().trimmed() == QLatin1String("T"));
    // Secrets are never shown back: an empty field keeps the stored one.
    edtSenhaCertificado->clear();
    edtSmtpSenha->clear();
    const bool senhaCertificado = !dts.FieldByName(QStringLiteral("CERTIFICADO_SENHA")).AsString().isEmpty();
    const bool senhaSmtp = !dts.FieldByName(QStringLiteral("SMTP_SENHA")).AsString().isEmpty();
    edtSenhaCertificado->setPlaceholderText(senhaCertificado ? SENHA_GRAVADA : QString());
    edtSmtpSenha->setPlaceholderText(senhaSmtp ? SENHA_GRAVADA : QString());
    // The expiry of a stored A1 certificate, read without asking anything.
    lblValidadeCertificado->clear();
    mmCadeia->clear();
    if (dts.FieldByName(QStringLiteral("TIPO_CERTIFICADO")).AsString().trimmed() == QLatin1String("A1")
        && !dts.FieldByName(QStringLiteral("CERTIFICADO")).AsBytes().isEmpty() && senhaCertificado) {
        try {
            const TDadosCertificado d = TServiceCertificado::doTestar(QStringLiteral("A1"),
                dts.FieldByName(QStringLiteral("CERTIFICADO")).AsBytes(), QString(),
                TServiceEmissor::SenhaCertificado(dts));
            doMostraCertificado(QByteArray::fromBase64(d.DER64base.toLatin1()), d.DataVenc.date());
            int nivel = 0;
            const QString aviso = TServiceCertificado::doAvisoValidade(d.DataVenc.date(), fHoje(), nivel);
            if (nivel > 0)
                TfrmWindowsAlert::doExibeDialogWarning(QStringLiteral("CERTIFICADO DIGITAL"), aviso);
        } catch (const std::exception& e) {
            lblValidadeCertificado->setText(QStringLiteral("Não foi possível ler o certificado: ") + MensagemDe(e));
        }
    }
}

void TfrmEmissoresCadastro::doMostraCertificado(const QByteArray& aDER, const QDate& aValidade)
{
    int nivel = 0;
    QString aviso = TServiceCertificado::doAvisoValidade(aValidade, fHoje(), nivel);
    if (aviso.isEmpty())
        aviso = QStringLiteral("Certificado válido até %1.").arg(aValidade.toString(QStringLiteral("dd/MM/yyyy")));
    static const char* const cores[]
        = { "rgb(39,174,96)", "rgb(211,84,0)", "rgb(211,84,0)", "rgb(192,57,43)", "rgb(192,57,43)" };
    lblValidadeCertificado->setText(aviso);
    lblValidadeCertificado->setStyleSheet(
        QStringLiteral("color: %1; font-weight: %2;").arg(QLatin1String(cores[nivel]), nivel > 0 ? "bold" : "normal"));
    bool confiavel = false;
    QString motivo;
    const QStringList cadeia = TServiceCertificado::doCadeia(aDER, confiavel, motivo);
    mmCadeia->setPlainText(cadeia.join(QStringLiteral("\n  → "))
        + (confiavel ? QStringLiteral("\nCadeia ICP-Brasil verificada.")
                     : QStringLiteral("\nCadeia NÃO verificada: ") + motivo + QLatin1Char('.')));
}

QString TfrmEmissoresCadastro::doSenhaCertificado() const
{
    // What was typed, else the stored password.
    return edtSenhaCertificado->text().isEmpty() ? TServiceEmissor::SenhaCertificado(dts) : edtSenhaCertificado->text();
}

void TfrmEmissoresCadastro::doCopiaSegredos()
{
    auto define = [this](const char* aCampo, const QVariant& aValor) {
        TField& f = dts.FieldByName(QLatin1String(aCampo));
        if (f.AsString() != aValor.toString())
            f.SetValue(aValor);
    };
    if (!edtSenhaCertificado->text().isEmpty())
        define("CERTIFICADO_SENHA", edtSenhaCertificado->text());
    if (!edtSmtpSenha->text().isEmpty())
        define("SMTP_SENHA", edtSmtpSenha->text());
    define("SMTP_SSL", ckbSSL->isChecked() ? QStringLiteral("T") : QStringLiteral("F"));
    define("SMTP_TLS", ckbTLS->isChecked() ? QStringLiteral("T") : QStringLiteral("F"));
    define("UF", fEndereco->cmbCidade->UF());
    define("DESC_CIDADE", fEndereco->NomeCidade());
}

void TfrmEmissoresCadastro::doValidar()
{
    doControlesParaRegistro();
    doCopiaSegredos();
    // a refusal names its column: the window puts the cursor there (on its page)
    TServiceEmissor::doValidar(dts);
}

void TfrmEmissoresCadastro::doGravar()
{
    doCopiaSegredos();
    TServiceEmissor::doGravar(dts, fInserindo);
    // a new emitter starts in production: the first time it is saved so, the user is told what that means
    if (TServiceEmissor::doAmbiente(dts) == QLatin1String("P") && fAmbienteGravado != QLatin1String("P"))
        TfrmWindowsAlert::doExibeDialogWarning(QStringLiteral("ATENÇÃO"),
            QStringLiteral("Emissor gravado em PRODUÇÃO: as NF-e autorizadas terão valor fiscal. Para testar o "
                           "programa, escolha Homologação em Configurações NF-e > Ambiente antes de emitir."));
    if (TdmDados* dm = TdmDados::Instancia())
        dm->doCarregaEmissores();
    if (TfrmEmissoresConsulta::fAoAlterarEmissores)
        TfrmEmissoresConsulta::fAoAlterarEmissores();
}

void TfrmEmissoresCadastro::btnCEPClick() { fEndereco->doConsultaCep(lblStatus); }

void TfrmEmissoresCadastro::sSpeedButton3Click()
{
    try {
        lblStatus->setText(QStringLiteral("Consultando dados ..."));
        lblStatus->repaint();
        const TDadosEmpresa empresa = TConsultasOnline::fConsultaEmpresa(edtCnpj->text(), false);
        lblStatus->setText(QStringLiteral("Lendo dados ..."));
        edtRazaoSocial->setText(empresa.RazaoSocial.toUpper());
        edtNomeFantasia->setText(empresa.NomeFantasia.toUpper());
        edtIE->setText(empresa.InscricaoEstadual.toUpper());
        fEndereco->doMostraEmpresa(empresa);
        if (!empresa.CRT.isEmpty() && cmbCRT->findData(empresa.CRT.toInt()) >= 0)
            cmbCRT->setCurrentIndex(cmbCRT->findData(empresa.CRT.toInt()));
        lblStatus->clear();
    } catch (const std::exception& e) {
        lblStatus->clear();
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

void TfrmEmissoresCadastro::sSpeedButton2Click()
{
    try {
        if (dts.State() == TDataSetState::dsBrowse)
            dts.Edit();
        const QString tipo = rgTipoCertificado->Valor().toString();
        if (tipo == QLatin1String("A1")) {
            const QString arquivo = fEscolhePfx();
            if (arquivo.isEmpty())
                return;
            QFile f(arquivo);
            if (!f.open(QIODevice::ReadOnly))
                throw EErro(QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(arquivo, f.errorString()));
            const QByteArray pfx = f.readAll();
            const QString nome = QFileInfo(arquivo).fileName();
            using TSenha = TServiceCertificado::TSenhaPfx;
            if (TServiceCertificado::doConfereSenhaPfx(pfx, QString()) == TSenha::spNaoEhPfx)
                throw EErro(QStringLiteral("O arquivo \"%1\" não é um certificado A1 (PFX ou P12) ou está danificado.")
                                .arg(nome));
            // The file is kept from here on, whatever happens with its password: its bytes in the row (written
            // by the next UPDATE even when unchanged), its name in the field.
            dts.FieldByName(QStringLiteral("CERTIFICADO")).SetValue(pfx);
            edtCertificadoNumero->setText(nome);
            edtCertificadoNumero->setToolTip(arquivo);
            lblValidadeCertificado->clear();
            mmCadeia->clear();
            // A password typed before (or the stored one) is tried without asking; otherwise it is asked now,
            // again after a wrong one, until it opens the file or the user gives up.
            QString senha = doSenhaCertificado();
            bool certa = !senha.isEmpty() && TServiceCertificado::doConfereSenhaPfx(pfx, senha) == TSenha::spCerta;
            QString aviso = senha.isEmpty() || certa
                ? QString()
                : QStringLiteral("A senha digitada em Senha (ou a gravada) não abre este certificado.");
            while (!certa) {
                const std::optional<QString> digitada = fPedeSenhaPfx(this, nome, aviso);
                if (!digitada)
                    break;
                senha = *digitada;
                certa = TServiceCertificado::doConfereSenhaPfx(pfx, senha) == TSenha::spCerta;
                aviso = QStringLiteral("Senha incorreta. Confira maiúsculas e minúsculas e digite de novo.");
            }
            if (!certa) {
                edtSenhaCertificado->clear();
                lblValidadeCertificado->setText(QStringLiteral(
                    "Certificado carregado sem a senha: digite-a em Senha e clique em TESTAR CERTIFICADO."));
                lblValidadeCertificado->setStyleSheet(QStringLiteral("color: rgb(211,84,0); font-weight: bold;"));
                edtSenhaCertificado->setFocus(Qt::OtherFocusReason);
                return;
            }
            edtSenhaCertificado->setText(senha);
            const TDadosCertificado d
                = TServiceCertificado::doTestar(QStringLiteral("A1"), pfx, QString(), doSenhaCertificado());
            doMostraCertificado(QByteArray::fromBase64(d.DER64base.toLatin1()), d.DataVenc.date());
        } else if (tipo == QLatin1String("A3")) {
            const QString serie = fEscolheCertificadoA3(this);
            if (!serie.isEmpty())
                edtCertificadoNumero->setText(serie);
        } else {
            TfrmWindowsAlert::doExibeDialogDanger(
                QStringLiteral("ERRO"), QStringLiteral("Informe o Tipo do Certificado Digital !"));
        }
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

void TfrmEmissoresCadastro::sSpeedButton4Click()
{
    try {
        if (edtCertificadoNumero->text().trimmed().isEmpty())
            throw EErro(QStringLiteral("Informe o CAMINHO ou NÚMERO do certificado !"));
        const QString senha = doSenhaCertificado();
        if (senha.isEmpty())
            throw EErro(QStringLiteral("Informe o SENHA do certificado !"));
        const QString tipo = rgTipoCertificado->Valor().toString();
        if (tipo != QLatin1String("A1") && tipo != QLatin1String("A3")) {
            TfrmWindowsAlert::doExibeDialogDanger(
                QStringLiteral("ERRO"), QStringLiteral("Informe o Tipo do Certificado Digital !"));
            return;
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        TDadosCertificado d;
        try {
            d = TServiceCertificado::doTestar(tipo, dts.FieldByName(QStringLiteral("CERTIFICADO")).AsBytes(),
                edtCertificadoNumero->text().trimmed(), senha);
        } catch (...) {
            QApplication::restoreOverrideCursor();
            throw;
        }
        QApplication::restoreOverrideCursor();
        doMostraCertificado(QByteArray::fromBase64(d.DER64base.toLatin1()), d.DataVenc.date());
        TfrmWindowsAlert::doExibeDialogSuccess(QStringLiteral("INFORMAÇÕES DO CERTIFICADO"),
            QStringLiteral("Razão Social: ") + d.RazaoSocial + QStringLiteral("\rCNPJ: ") + d.CNPJ
                + QStringLiteral("\rValidade: ") + d.DataVenc.date().toString(QStringLiteral("dd/MM/yyyy"))
                + QStringLiteral("\rNº de Série: ") + d.NumeroSerie + QStringLiteral("\rCertificadora: ")
                + d.Certificadora);
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

void TfrmEmissoresCadastro::sSpeedButton5Click()
{
    const QString arquivo = fEscolheLogo();
    if (!arquivo.isEmpty())
        edtLogomarca->setText(arquivo);
}

void TfrmEmissoresCadastro::sSpeedButton7Click()
{
    try {
        lblStatusEmail->setText(QStringLiteral("Consultando dados ..."));
        lblStatusEmail->repaint();
        const TConfigSmtp c = TConsultasOnline::fConsultaSmtp();
        lblStatusEmail->setText(QStringLiteral("Lendo dados ..."));
        edtSmtpServidor->setText(c.Servidor.toLower());
        edtSmtpUsuario->setText(c.Usuario.toLower());
        edtSmtpSenha->setText(c.Senha);
        edtSmtpPorta->setText(c.Porta);
        const bool ssl = c.Autenticacao.trimmed().compare(QLatin1String("SSL"), Qt::CaseInsensitive) == 0;
        const bool tls = c.Autenticacao.trimmed().compare(QLatin1String("TLS"), Qt::CaseInsensitive) == 0;
        ckbSSL->setChecked(ssl);
        ckbTLS->setChecked(tls);
        // New emitters start with these settings (the key protected in the INI file).
        const QString ini;
        const QString secao = QStringLiteral("PARAMETROS");
        THelperIni::doGravaString(secao, QStringLiteral("SMTP_HOST"), ini, c.Servidor.toLower());
        THelperIni::doGravaString(secao, QStringLiteral("SMTP_PORTA"), ini, c.Porta);
        THelperIni::doGravaString(secao, QStringLiteral("SMTP_USUARIO"), ini, c.Usuario.toLower());
        THelperIni::doGravaString(secao, QStringLiteral("SMTP_KEY"), ini, c.Senha);
        THelperIni::doGravaString(
            secao, QStringLiteral("SMTP_TLS"), ini, tls ? QStringLiteral("T") : QStringLiteral("F"));
        THelperIni::doGravaString(
            secao, QStringLiteral("SMTP_SSL"), ini, ssl ? QStringLiteral("T") : QStringLiteral("F"));
        lblStatusEmail->clear();
    } catch (const std::exception& e) {
        lblStatusEmail->clear();
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

void TfrmEmissoresCadastro::doProgressoEmail(const QString& aTexto)
{
    QString t = aTexto;
    if (t.startsWith(QLatin1String("Enviando mensagem")))
        t = QStringLiteral("Enviando dados ...");
    else if (t.startsWith(QLatin1String("Conectando")))
        t = QStringLiteral("Configurando o cabeçalho do e-mail ...");
    lblStatusEmail->setText(t);
}

void TfrmEmissoresCadastro::sSpeedButton6Click()
{
    try {
        if (!TConsultasOnline::fPossuiInternet())
            throw EErro(QStringLiteral("Não existe Conexão com a Internet !"));
        const QString senha = edtSmtpSenha->text().isEmpty() ? TServiceEmissor::SenhaSmtp(dts) : edtSmtpSenha->text();
        if (edtSmtpServidor->text().trimmed().isEmpty())
            throw EErro(QStringLiteral("Informe o endereço do servidor SMTP !"));
        // a relay of the local network takes no login: no user, no password; a user needs its password
        if (!edtSmtpUsuario->text().trimmed().isEmpty() && senha.isEmpty())
            throw EErro(QStringLiteral("Informe a senha da conta de e-mail!"));
        if (edtSmtpPorta->text().trimmed().isEmpty())
            throw EErro(QStringLiteral("Informe a porta do servidor SMTP!"));
        if (edtEmailTeste->text().trimmed().isEmpty())
            throw EErro(QStringLiteral("Informe a e-mail de teste !"));
        TConfigEmailSmtp config;
        config.Servidor = edtSmtpServidor->text().trimmed();
        config.Porta = edtSmtpPorta->text().trimmed().toInt();
        config.Usuario = edtSmtpUsuario->text().trimmed();
        config.Senha = senha;
        config.SSL = ckbSSL->isChecked();
        config.TLS = ckbTLS->isChecked();
        config.ArquivoCA = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("ARQUIVO_CA_ADICIONAL"));
        TMensagemEmail mensagem;
        mensagem.De = TServiceEmissor::doRemetenteEmail(config.Servidor, config.Usuario, edtEmail->text());
        mensagem.NomeRemetente = QStringLiteral("Emissor NF-e");
        mensagem.Para = { edtEmailTeste->text().trimmed() };
        mensagem.Assunto = QStringLiteral("Teste configuração de E-mail NF-e");
        mensagem.Corpo = QStringLiteral("<h1>Mensagem de Teste enviada pelo Sistema</h1>");
        mensagem.CorpoHtml = true;
        lblStatusEmail->setText(QStringLiteral("Iniciando processo de envio ..."));
        sSpeedButton6->setEnabled(false);
        // Sent in a thread of its own; its steps come back to the status label.
        QPointer<TfrmEmissoresCadastro> janela(this);
        auto* envio = QThread::create([janela, config, mensagem] {
            TEmailSmtp smtp(config);
            smtp.OnProgresso = [janela](const QString& aTexto) {
                QMetaObject::invokeMethod(qApp, [janela, aTexto] {
                    if (janela)
                        janela->doProgressoEmail(aTexto);
                });
            };
            QString erro;
            try {
                smtp.Enviar(mensagem);
            } catch (const std::exception& e) {
                erro = MensagemDe(e);
            }
            QMetaObject::invokeMethod(qApp, [janela, erro] {
                if (!janela)
                    return;
                janela->sSpeedButton6->setEnabled(true);
                if (erro.isEmpty()) {
                    janela->lblStatusEmail->setText(QStringLiteral("Enviado com sucesso!"));
                    TfrmWindowsAlert::doExibeDialogSuccess(
                        QStringLiteral("MENSAGEM"), QStringLiteral("E-mail enviado com sucesso!"));
                } else {
                    // A failed send is said, never left as the last step reached.
                    janela->lblStatusEmail->setText(QStringLiteral("Falha no envio: ") + erro);
                    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), erro);
                }
            });
        });
        connect(envio, &QThread::finished, envio, &QObject::deleteLater);
        envio->start();
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}
