#include "TfrmSplash.h"

#include "core/Constantes.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "core/THelperSystem.h"
#include "data/TServiceGeral.h"
#include "data/TdmDados.h"
#include "registries/forms/THelperErroBanco.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>

std::function<void()> TfrmSplash::fVerificaAtualizacoes;
std::function<void(TfrmSplash&)> TfrmSplash::fAtualizaCClassTrib;
bool TfrmSplash::FIsPossuiAtualizacao = false;

namespace {
void espera(int aMs)
{
    QApplication::processEvents();
    QThread::msleep(static_cast<unsigned long>(aMs));
}
} // namespace

TfrmSplash::TfrmSplash(QWidget* aPai)
    : QWidget(aPai, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setFixedSize(560, 300);
    setStyleSheet(QStringLiteral("TfrmSplash { background: rgb(20,58,116); } QLabel { color: white; }"
                                 "#lblNome { font-size: 34px; font-weight: bold; }"
                                 "#lblSubtitulo { font-size: 14px; }"
                                 "QProgressBar { background: rgb(14,40,82); border: none; height: 8px; }"
                                 "QProgressBar::chunk { background: white; }"));
    setAttribute(Qt::WA_StyledBackground);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(32, 32, 32, 24);
    auto* nome = new QLabel(QStringLiteral("Notivo"), this);
    nome->setObjectName(QStringLiteral("lblNome"));
    auto* subtitulo = new QLabel(QStringLiteral("Emissor de NF-e"), this);
    subtitulo->setObjectName(QStringLiteral("lblSubtitulo"));
    l->addWidget(nome);
    l->addWidget(subtitulo);
    l->addStretch();
    Label1 = new QLabel(QStringLiteral("Iniciando ..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 110);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->setFixedHeight(8);
    lblVersao = new QLabel(QStringLiteral("Versão: ") + THelperSystem::doGetBuildInfo(), this);
    lblVersao->setObjectName(QStringLiteral("lblVersao"));
    lblVersao->setAlignment(Qt::AlignRight);
    l->addWidget(Label1);
    l->addWidget(ProgressBar);
    l->addWidget(lblVersao);
}

void TfrmSplash::doStatus(const QString& aTexto, bool aFalha)
{
    Label1->setText(aTexto);
    Label1->setStyleSheet(aFalha ? QStringLiteral("color: red; font-weight: bold;") : QStringLiteral("color: white;"));
    fHistorico << (aFalha ? QStringLiteral("!") : QString()) + aTexto;
    Label1->repaint();
}

void TfrmSplash::doFalha(const QString& aTexto, const QString& aErro)
{
    doStatus(aTexto, true);
    // The status line keeps its short text; the real error goes to the log.
    THelperErroBanco::doRegistra(
        QStringLiteral("[INICIAR] ") + aTexto + (aErro.isEmpty() ? QString() : QStringLiteral(" ") + aErro));
    if (!aErro.isEmpty())
        fErro = aErro;
    espera(150);
}

bool TfrmSplash::FormActivate()
{
    ProgressBar->setValue(0);
    bool continua = true;
    for (int posicao = 10; posicao <= 110 && continua; posicao += 10) {
        ProgressBar->setValue(posicao);
        continua = doPasso(posicao);
        repaint();
        THelperSystem::doSleepNoFreeze(0);
    }
    if (!continua) {
        doStatus(QStringLiteral("Finalizando programa..."));
        espera(50);
        return false;
    }
    doStatus(QStringLiteral("Inicializando o programa..."));
    repaint();
    espera(300);
    return true;
}

bool TfrmSplash::doPasso(int aPosicao)
{
    TdmDados* dm = TdmDados::Instancia();
    switch (aPosicao) {
    case 10:
        doStatus(QStringLiteral("Carregando Emissores ..."));
        try {
            if (!dm)
                throw std::runtime_error("sem módulo de dados");
            dm->doCarregaEmissores();
        } catch (const std::exception& e) {
            fPassoFalha = aPosicao;
            doFalha(QStringLiteral("Erro ao carregar Emissores ..."), MensagemDe(e));
            return false;
        }
        return true;
    case 40:
        doStatus(QStringLiteral("Verificando Emissor Padrão ..."));
        // The first emitter flagged as default, in the order of the list.
        for (int i = 0; i < dm->cdsEmissores.RecordCount(); ++i) {
            const TField* padrao = dm->cdsEmissores.FindField(QStringLiteral("EMISSOR_PADRAO"));
            if (padrao && dm->cdsEmissores.Valor(i, padrao->Index()).toInt() == 1) {
                dm->fIdEmpresaEmissora
                    = dm->cdsEmissores.Valor(i, dm->cdsEmissores.FieldByName(QStringLiteral("ID_EMPRESA")).Index())
                          .toInt();
                break;
            }
        }
        return true;
    case 50:
        doStatus(QStringLiteral("Verificando Atualizações Online ..."));
        try {
            FIsPossuiAtualizacao = false;
            if (fVerificaAtualizacoes)
                fVerificaAtualizacoes();
        } catch (const std::exception& e) {
            doFalha(QStringLiteral("Erro ao verificar atualizações ..."), MensagemDe(e));
        }
        return true;
    case 60:
        if (QFileInfo::exists(THelperSystem::doDiretorioExecutavel() + Constantes::ARQUIVO_INI)) {
            doStatus(QStringLiteral("Carregando arquivo INI..."));
            return true;
        }
        fPassoFalha = aPosicao;
        doFalha(QStringLiteral("Arquivo INI não encontrado ..."),
            THelperSystem::doDiretorioExecutavel() + Constantes::ARQUIVO_INI);
        return false;
    case 80:
        doStatus(QStringLiteral("Verificando Tabela CClassTrib ..."));
        repaint();
        try {
            if (fAtualizaCClassTrib)
                fAtualizaCClassTrib(*this);
        } catch (const std::exception& e) {
            doFalha(QStringLiteral("Erro ao atualizar CClassTrib ..."), MensagemDe(e));
        }
        return true;
    case 90:
        try {
            TServiceGeral::doOpenConsulta(QStringLiteral("SELECT * FROM TB_IBPT"), dm->cdsIBPT);
            doStatus(QStringLiteral("Carregando Tabela IBPT ..."));
        } catch (const std::exception& e) {
            fPassoFalha = aPosicao;
            doFalha(QStringLiteral("Erro ao carregar Tabela IBPT ..."), MensagemDe(e));
            return false;
        }
        return true;
    default:
        return true;
    }
}

QString TfrmSplash::doMotivoFalha() const
{
    const QString ini = Constantes::ARQUIVO_INI;
    const QString traducao = THelperErroBanco::doTraduz(fErro);
    const QString detalhe = traducao.isEmpty() ? fErro : traducao;
    switch (fPassoFalha) {
    case 10: {
        // Without the INI the program has no database path at all: say that, not the database's words.
        if (!QFileInfo::exists(THelperIni::doCaminhoArquivo(QString(), ini)))
            return QStringLiteral("O arquivo de configuração %1 não foi encontrado em %2: o programa não sabe onde "
                                  "está o banco de dados.")
                .arg(ini, QFileInfo(THelperIni::doCaminhoArquivo(QString(), ini)).absolutePath());
        const QString banco = THelperIni::doLeString(QStringLiteral("CONEXAO"), QStringLiteral("Database"));
        const QString inicio = QStringLiteral("Não foi possível abrir o banco de dados");
        if (detalhe.startsWith(inicio))
            return inicio + QStringLiteral(" \"%1\"").arg(banco) + detalhe.mid(inicio.size());
        return QStringLiteral("O banco de dados \"%1\" não abriu: %2").arg(banco, detalhe);
    }
    case 60:
        return QStringLiteral("O arquivo de configuração %1 não foi encontrado na pasta do programa (%2).")
            .arg(ini, THelperSystem::doDiretorioExecutavel());
    case 90:
        return QStringLiteral("Não foi possível carregar a tabela IBPT do banco de dados.\r\n") + detalhe;
    default:
        return QString();
    }
}
