#pragma once

#include "registries/forms/TfrmModalCadastro.h"

#include <QStringList>
#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

// The update tool: downloads and installs the main program, the DANFE layouts or the XML schemas directly,
// each with a progress bar. It runs as a program of its own beside the main one. Every file is checked
// against the signed server file before it is used.
class TfrmAtualizacao : public TfrmModalCadastro
{
    Q_OBJECT
public:
    explicit TfrmAtualizacao(QWidget* aPai = nullptr);

    QProgressBar* pbDownload;
    QLabel* lblStatus;
    QPushButton* btnAtualizarSistema;
    QPushButton* btnAtualizarLayout;
    QPushButton* btnAtualizarSchemas;
    QCheckBox* chkComputadorServidor;

    qint64 FTamanhoDownload = 0;
    qint64 FTamanhoTransferido = 0;
    bool FDownloadFinalizado = false;
    QStringList FScriptCompleto;
    QStringList FScriptAtualizacao;

    void doBaixarExecutavel();
    void doBaixarZipImpressao();
    void doBaixarZipSchemas();
    // Downloads to aArquivo (through aTemporario when given); false without internet.
    bool doExecutaDownload(const QString& aUrl, const QString& aArquivo, const QString& aTemporario = QString());
    // 3.0.1.5 -> 3000105; raises "Erro: " + line break + the reason for a text without four numeric parts.
    static qint64 doLimpaVersao(const QString& aVersao);

    // The program that the tool installs and starts, in the tool's folder (tests point it elsewhere).
    QString fPastaRaiz;
    QString fNomeExecutavel = QStringLiteral("notivo");
    // Ends the tool after the new program started (tests replace it).
    static std::function<void()> fEncerrar;

protected:
    void showEvent(QShowEvent* aEvento) override;

private:
    void chkComputadorServidorClick();
    QString doBaixarIniVerificado();
    void doBaixarPacoteGlobal(const QString& aArquivo,
        const QString& aPasta,
        const QString& aStatusDescompactar,
        const QString& aStatusFim,
        const QString& aMensagemFim);
    void doProgresso(qint64 aRecebidos, qint64 aTotal);
};
