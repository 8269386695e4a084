/*
 * Drives the update window: it fetches the signed version file and then, by button, either a new
 * executable with its database script or a zip package of layouts or schemas. Each flow starts
 * with doBaixarIniVerificado and compares what it downloads with the hash listed there before
 * using it. The downloads go through doExecutaDownload, which resets and fills the shared size
 * fields and FDownloadFinalizado, so these describe only the latest transfer. The executable flow
 * updates the database first, then swaps the file and restarts. Errors travel as exceptions up to
 * the two download flows, which delete the temporary file and show the message.
 */
#include "TfrmAtualizacao.h"

#include "core/Constantes.h"
#include "core/EErro.h"
#include "core/TArquivoZip.h"
#include "core/THelperIni.h"
#include "core/THelperSystem.h"
#include "core/THttpCurl.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TServiceLogAtualizacao.h"
#include "update/TInstalacaoAtualizacao.h"
#include "update/TServiceAtualizacaoBanco.h"
#include "update/TSistemaAtualizacao.h"
#include "update/TTrocaExecutavel.h"
#include "update/TVerificacaoAtualizacao.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

// Replaceable ending of the program, called once the new version has confirmed its start. An empty
// function leaves this process running.
std::function<void()> TfrmAtualizacao::fEncerrar = [] { QCoreApplication::exit(0); };

namespace {
QString pastaServidor(const QString& aSubpasta)
{
    QString base
        = THelperIni::doLeString(QStringLiteral("PARAMETROS"), QStringLiteral("SERVIDOR_ATUALIZACAO")).trimmed();
    if (base.isEmpty())
        throw EErro(QStringLiteral("Servidor de atualização não configurado (PARAMETROS/SERVIDOR_ATUALIZACAO)."));
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    // Callers append "download.php" directly to the result, so aSubpasta must bring its own
    // trailing slash.
    return base + aSubpasta;
}

QByteArray lerArquivo(const QString& aArquivo)
{
    QFile f(aArquivo);
    // An unreadable file looks the same as an empty one. For the signature that is enough, since
    // an empty signature is always refused.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The SHA-256 that the signed server file lists for a package of that name (its section's URL names it).
QString sha256DoPacote(const QString& aIni, const QString& aNome)
{
    // The first section whose URL names the package wins, so the order of this list decides if two
    // sections name the same file.
    for (const char* secao : { "Atualizacao", "SQL", "SCHEMAS", "DANFE", "IMAGEM", "DLL" }) {
        const QUrl url(THelperIni::doLeString(QLatin1String(secao), QStringLiteral("URL"), aIni));
        // The name comes from the "file" parameter when there is one, otherwise from the last part
        // of the path: both "download.php?file=Report.zip" and "pacotes/Report.zip" give
        // Report.zip.
        QString nome = QUrlQuery(url).queryItemValue(QStringLiteral("file"));
        if (nome.isEmpty())
            nome = url.fileName();
        if (nome.compare(aNome, Qt::CaseInsensitive) == 0)
            return THelperIni::doLeString(QLatin1String(secao), QStringLiteral("SHA256"), aIni);
    }
    // No section lists the package: the empty text makes doVerificarSha256 throw, so an unlisted
    // file is refused.
    return QString();
}
} // namespace

TfrmAtualizacao::TfrmAtualizacao(QWidget* aPai)
    : TfrmModalCadastro(QStringLiteral("FERRAMENTA DE ATUALIZAÇÃO"), aPai)
{
    setObjectName(QStringLiteral("frmAtualizacao"));
    setWindowTitle(QStringLiteral("FERRAMENTA DE ATUALIZAÇÃO"));
    setMinimumWidth(560);
    // File names are appended to this folder without a separator throughout the class.
    fPastaRaiz = THelperSystem::doDiretorioExecutavel();
    lblStatus = new QLabel(QStringLiteral(" "), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    pbDownload = new QProgressBar(this);
    pbDownload->setObjectName(QStringLiteral("pbDownload"));
    pbDownload->setRange(0, 100);
    pbDownload->setValue(0);
    chkComputadorServidor = new QCheckBox(QStringLiteral("Esse computador é o Servidor"), this);
    chkComputadorServidor->setObjectName(QStringLiteral("chkComputadorServidor"));
    fConteudo->addWidget(lblStatus);
    fConteudo->addWidget(pbDownload);
    fConteudo->addWidget(chkComputadorServidor);
    btnAtualizarSistema = doBotao(QStringLiteral("btnAtualizarSistema"), QStringLiteral("ATUALIZAR SISTEMA"));
    btnAtualizarLayout = doBotao(QStringLiteral("btnAtualizarLayout"), QStringLiteral("ATUALIZAR LAYOUT IMPRESSÃO"));
    btnAtualizarSchemas = doBotao(QStringLiteral("btnAtualizarSchemas"), QStringLiteral("ATUALIZAR SCHEMAS"));
    connect(btnAtualizarSistema, &QPushButton::clicked, this, &TfrmAtualizacao::doBaixarExecutavel);
    connect(btnAtualizarLayout, &QPushButton::clicked, this, &TfrmAtualizacao::doBaixarZipImpressao);
    connect(btnAtualizarSchemas, &QPushButton::clicked, this, &TfrmAtualizacao::doBaixarZipSchemas);
    // clicked is emitted for the user's action and not for setChecked, so loading the box in
    // showEvent does not write the setting back.
    connect(chkComputadorServidor, &QCheckBox::clicked, this, &TfrmAtualizacao::chkComputadorServidorClick);
}

void TfrmAtualizacao::showEvent(QShowEvent* aEvento)
{
    // Read at each show rather than in the constructor, so a reused window follows the current
    // setting.
    chkComputadorServidor->setChecked(
        THelperIni::doLeBoolean(QStringLiteral("PARAMETROS"), QStringLiteral("COMPUTADOR_SERVIDOR"), QString(), true));
    TfrmModalCadastro::showEvent(aEvento);
}

void TfrmAtualizacao::chkComputadorServidorClick()
{
    THelperIni::doGravaBoolean(QStringLiteral("PARAMETROS"), QStringLiteral("COMPUTADOR_SERVIDOR"), QString(),
        chkComputadorServidor->isChecked());
}

qint64 TfrmAtualizacao::doLimpaVersao(const QString& aVersao)
{
    QString v = aVersao.toLower();
    v.remove(QStringLiteral("-- versão ")).remove(QStringLiteral("-- versao ")).remove(QLatin1Char(' '));
    const QStringList partes = v.split(QLatin1Char('.'));
    bool ok = partes.size() == 4;
    QString numero;
    for (int i = 0; ok && i < 4; ++i) {
        const int n = partes.at(i).toInt(&ok);
        // The last three parts have room for two digits only: a 100 would spill into the part
        // before it. The first part has nothing before it and may be larger.
        if (ok && (n < 0 || (i > 0 && n > 99)))
            ok = false;
        numero += i == 0 ? QString::number(n) : QString::number(n).rightJustified(2, QLatin1Char('0'));
    }
    if (!ok)
        throw EErro(QStringLiteral("Erro: \r\n'%1' não é uma versão válida").arg(aVersao));
    return numero.toLongLong();
}

void TfrmAtualizacao::doProgresso(qint64 aRecebidos, qint64 aTotal)
{
    // The range is set once, when the announced length first arrives or changes. With no length
    // known, the percentage stays at 0 while the KB count still moves.
    if (aTotal > 0 && FTamanhoDownload != aTotal) {
        FTamanhoDownload = aTotal;
        // The bar works with int, so sizes beyond INT_MAX are cut to it; the percentage in the
        // label uses the full 64-bit numbers.
        pbDownload->setRange(0, static_cast<int>(std::min<qint64>(aTotal, INT_MAX)));
    }
    FTamanhoTransferido = aRecebidos;
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    const qint64 pct = FTamanhoDownload > 0 ? aRecebidos * 100 / FTamanhoDownload : 0;
    lblStatus->setText(
        QStringLiteral("%1% Baixando ... %2 KBs").arg(pct).arg(br.toString(aRecebidos / 1024.0, 'f', 3)));
    pbDownload->setValue(static_cast<int>(std::min<qint64>(aRecebidos, INT_MAX)));
    // Lets the label and the bar repaint while the download call has not yet returned.
    QCoreApplication::processEvents();
}

// Returns false only when there is no internet, after telling the user; a failed transfer throws
// EErro instead. True does not promise a complete file: for that the caller looks at
// FDownloadFinalizado or checks the hash. The data goes to aTemporario when one is given.
bool TfrmAtualizacao::doExecutaDownload(const QString& aUrl, const QString& aArquivo, const QString& aTemporario)
{
    if (!THelperSystem::IsPossuiInternet()) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), QStringLiteral("SEM CONEXÃO COM A INTERNET !"));
        lblStatus->setText(QStringLiteral("Sem conexão com internet !"));
        return false;
    }
    const QString destino = aTemporario.isEmpty() ? aArquivo : aTemporario;
    lblStatus->setText(QStringLiteral("Iniciando Download ... "));
    FTamanhoTransferido = 0;
    // Without this reset, the length of the previous download could be used to judge this one.
    FTamanhoDownload = 0;
    FDownloadFinalizado = false;
    pbDownload->setRange(0, 100);
    pbDownload->setValue(0);
    pbDownload->show();
    try {
        THttpCurl::Baixar(aUrl, destino, 15000, [this](qint64 aRecebidos, qint64 aTotal) {
            doProgresso(aRecebidos, aTotal);
            return true;
        });
    } catch (const std::exception& e) {
        throw EErro(QStringLiteral("Erro: \r\n") + MensagemDe(e));
    }
    // The size on disk replaces the last figure reported by the callback. With 1000 bytes
    // announced and 900 on disk the download counts as incomplete, and so does one whose length
    // was never announced.
    FTamanhoTransferido = QFileInfo(destino).size();
    // Complete only when the server announced the length and all of it came.
    FDownloadFinalizado = FTamanhoDownload > 0 && FTamanhoTransferido == FTamanhoDownload;
    lblStatus->setText(QStringLiteral("Finalizando Download ... "));
    return true;
}

// Returns the path of the version file once its signature has passed, or an empty text when there
// is no internet. The old pair is deleted first, so a file from an earlier run cannot stand in for
// one that was not fetched.
QString TfrmAtualizacao::doBaixarIniVerificado()
{
    const QString ini = fPastaRaiz + Constantes::ARQUIVO_VERSAO_SERVIDOR;
    const QString sig = ini + QStringLiteral(".sig");
    QFile::remove(ini);
    QFile::remove(sig);
    const QString pasta = pastaServidor(Constantes::PASTA_ATUALIZACAO);
    try {
        if (!doExecutaDownload(pasta + QStringLiteral("download.php?file=") + Constantes::ARQUIVO_VERSAO_SERVIDOR, ini)
            || !doExecutaDownload(pasta + QStringLiteral("download.php?file=") + Constantes::ARQUIVO_VERSAO_SERVIDOR
                    + QStringLiteral(".sig"),
                sig)) {
            QFile::remove(ini);
            QFile::remove(sig);
            return QString();
        }
        // The signature covers the raw bytes, so they are read as they are, and the callers take
        // values from the ini only after this has passed.
        TVerificacaoAtualizacao::doVerificarAssinatura(lerArquivo(ini), lerArquivo(sig));
    } catch (...) {
        // Half a pair (a missing signature) is not kept either.
        QFile::remove(ini);
        QFile::remove(sig);
        throw;
    }
    return ini;
}

// The order matters: signed version file, version comparison, the user's consent, download under a
// temporary name, hash, database, swap, restart. Each step runs only if those before it went well,
// and the running executable is not touched until the swap.
void TfrmAtualizacao::doBaixarExecutavel()
{
    const QString exe = fPastaRaiz + fNomeExecutavel;
    const QString temp = fPastaRaiz + TTrocaExecutavel::NomeTemporario(fNomeExecutavel);
    try {
        const QString ini = doBaixarIniVerificado();
        if (ini.isEmpty())
            return;
        const QString versao
            = THelperIni::doLeString(QStringLiteral("Atualizacao"), QStringLiteral("Versao"), ini).trimmed();
        TSistemaAtualizacao motor(TSistema::tsOsprey);
        motor.fPastaRaiz = fPastaRaiz;
        motor.fNomeExecutavel = fNomeExecutavel;
        // When the executable yields no version, the build information of the running program
        // takes its place.
        QString atual = motor.VersaoExecutavel(fNomeExecutavel);
        if (atual.isEmpty())
            atual = THelperSystem::doGetBuildInfo();
        // An equal version counts as nothing new. A version file without a version does not get
        // this far, because doLimpaVersao throws on the empty text.
        if (doLimpaVersao(versao) <= doLimpaVersao(atual)) {
            TfrmWindowsAlert::doExibeDialogInformation(
                QStringLiteral("AVISO"), QStringLiteral("Não existe versão disponível !"));
            return;
        }
        if (TfrmWindowsAlert::doExibeConfirmation(QStringLiteral("AVISO"),
                QStringLiteral("Existe uma versão disponível [ ") + versao
                    + QStringLiteral(" ] !\r\n\r\nDeseja fazer o Download ?"))
            != TModalResult::mrYes)
            return;
        const QString pasta = pastaServidor(Constantes::PASTA_ATUALIZACAO);
        QFile::remove(temp);
        // On false the user has already seen the message, so the flow ends quietly.
        if (!doExecutaDownload(pasta + QStringLiteral("download.php?file=Notivo.exe"), temp))
            return;
        // A server that does not announce the length also ends here, even if all the bytes came.
        if (!FDownloadFinalizado) {
            QFile::remove(temp);
            throw EErro(QStringLiteral("Houve um erro ao baixar o Executável !\r\n\r\nTente novamente mais tarde."));
        }
        try {
            // The hash is looked up under the server's name for the file, which is fixed, and not
            // under fNomeExecutavel or the temporary name.
            TVerificacaoAtualizacao::doVerificarSha256(temp, sha256DoPacote(ini, QStringLiteral("Notivo.exe")));
        } catch (...) {
            QFile::remove(temp);
            throw;
        }

        // The database first: a script that fails stops before the executable is replaced.
        if (!TServiceLogAtualizacao::IsTabelaExiste(QStringLiteral("TB_LOG_VERSAO")))
            TServiceLogAtualizacao::doCriaTabelaLog();
        // When the log already holds this version, the script is neither fetched nor run and the
        // flow goes straight to the swap.
        if (!TServiceLogAtualizacao::IsVersaoExiste(versao)) {
            const QString script = fPastaRaiz + Constantes::ARQUIVO_SCRIPT_ATUALIZACAO;
            QFile::remove(script);
            if (!doExecutaDownload(
                    pasta + QStringLiteral("download.php?file=") + Constantes::ARQUIVO_SCRIPT_ATUALIZACAO, script))
                return;
            // Checked before the script is analysed. A download cut short fails here too, so
            // FDownloadFinalizado is not consulted.
            TVerificacaoAtualizacao::doVerificarSha256(
                script, sha256DoPacote(ini, Constantes::ARQUIVO_SCRIPT_ATUALIZACAO));
            // The database's version is handed over before the analysis, and the pending sections
            // are asked for only after it.
            motor.SetVersaoBanco(TServiceAtualizacaoBanco::doVersaoBanco());
            motor.AnalisarScriptSQL();
            FScriptCompleto = QStringList();
            FScriptAtualizacao = motor.ScriptAtualizacao();
            lblStatus->setText(QStringLiteral("Executando Atualizações no Banco de Dados ... "));
            QCoreApplication::processEvents();
            for (const TSistemaAtualizacao::TSecaoScript& s : motor.SecoesPendentes())
                TServiceAtualizacaoBanco::doExecutarVersao(s.Linhas, s.Versao);
            // Runs with no lines, for the new version itself, and only after all pending sections
            // went through: an exception in one of them skips this call and the swap.
            TServiceAtualizacaoBanco::doExecutarVersao(QStringList(), versao);
        }

        TTrocaExecutavel::doTrocar(exe, temp);
        lblStatus->setText(QStringLiteral("Executável atualizado com Sucesso ..."));
        TfrmWindowsAlert::doExibeDialogSuccess(QStringLiteral("MENSAGEM DO SISTEMA"),
            QStringLiteral("Executável atualizado com sucesso !\r\n\r\nSistema será reiniciado."));
        // False means this process is still the one in charge, so the failure is raised and shown
        // by the handler below.
        if (!TTrocaExecutavel::doReiniciar(exe))
            throw EErro(QStringLiteral("A nova versão não iniciou: a versão anterior do executável foi restaurada."));
        // The new program is already running and has confirmed, so this one can end.
        if (fEncerrar)
            fEncerrar();
    } catch (const std::exception& e) {
        // After a successful swap the temporary name no longer exists, and this removal then does
        // nothing.
        QFile::remove(temp);
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

// Common path of the zip packages. aArquivo serves as the name asked from the server, as the local
// file name under fPastaRaiz and as the key for finding the hash, so it must match the name in the
// version file's URL. aPasta is relative to fPastaRaiz.
void TfrmAtualizacao::doBaixarPacoteGlobal(const QString& aArquivo,
    const QString& aPasta,
    const QString& aStatusDescompactar,
    const QString& aStatusFim,
    const QString& aMensagemFim)
{
    const QString zip = fPastaRaiz + aArquivo;
    try {
        const QString ini = doBaixarIniVerificado();
        if (ini.isEmpty())
            return;
        QFile::remove(zip);
        // The package comes from another server folder than the version file, but the signed hash
        // still applies, because it is tied to the content and not to the place.
        if (!doExecutaDownload(
                pastaServidor(Constantes::PASTA_ATUALIZACAO_GLOBAL) + QStringLiteral("download.php?file=") + aArquivo,
                zip))
            return;
        if (!QFileInfo::exists(zip))
            return;
        TVerificacaoAtualizacao::doVerificarSha256(zip, sha256DoPacote(ini, aArquivo));
        lblStatus->setText(aStatusDescompactar);
        QCoreApplication::processEvents();
        // Staged and checked whole, then moved in with the replaced files kept until all of it is in.
        TInstalacaoAtualizacao instalacao(fPastaRaiz);
        TArquivoZip::TLimites limites;
        limites.TotalBytes = TSistemaAtualizacao::LIMITE_DESCOMPACTADO;
        instalacao.doPrepararPacote(zip, fPastaRaiz + aPasta, limites);
        instalacao.doInstalar();
        instalacao.doConfirmar();
        QFile::remove(zip);
        lblStatus->setText(aStatusFim);
        TfrmWindowsAlert::doExibeDialogSuccess(QStringLiteral("MENSAGEM DO SISTEMA"), aMensagemFim);
    } catch (const std::exception& e) {
        // By now instalacao has gone out of scope, so its destructor runs before the message is
        // shown.
        QFile::remove(zip);
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

void TfrmAtualizacao::doBaixarZipImpressao()
{
    // Folder names are case-sensitive on Linux, so the target must be spelled exactly as on disk.
    doBaixarPacoteGlobal(QStringLiteral("Report.zip"), QStringLiteral("DOCUMENTOS/REPORT"),
        QStringLiteral("Descompactando Layouts ..."), QStringLiteral("Layouts atualizados com Sucesso ..."),
        QStringLiteral("Layouts atualizados com sucesso !"));
}

void TfrmAtualizacao::doBaixarZipSchemas()
{
    doBaixarPacoteGlobal(QStringLiteral("Schemas.zip"), QStringLiteral("Schemas/NFe"),
        QStringLiteral("Descompactando Schemas ..."), QStringLiteral("Schemas atualizados com Sucesso ..."),
        QStringLiteral("Schemas atualizados com sucesso !"));
}
