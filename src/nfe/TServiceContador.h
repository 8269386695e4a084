#pragma once

#include "core/TEmailSmtp.h"
#include "data/TClientDataSet.h"

#include <QDate>
#include <QList>
#include <QPageLayout>
#include <QString>
#include <QStringList>
#include <functional>

class QPagedPaintDevice;

// A printed list of the accountant's reports: a title, the emitter and period under it, columns, rows and
// an optional closing line ("Total Geral"). Drawn on any paged device (PDF writer, preview, printer) as
// real text, A4 portrait, continued on further pages with the column heads repeated.
struct TRelatorioContador
{
    struct TColuna
    {
        QString Titulo;
        double Largura = 1; // share of the page's width
        Qt::Alignment Alinhamento = Qt::AlignLeft;
    };
    QString Titulo;
    QString Subtitulo;
    QList<TColuna> Colunas;
    QList<QStringList> Linhas;
    QString Rodape; // e.g. "Total Geral: R$ 1.234,56"

    static QPageLayout Pagina();
    void Desenhar(QPagedPaintDevice& aDispositivo) const;
    // Writes the PDF file (replacing one of the same name).
    void GravarPdf(const QString& aArquivo) const;
};

// The accountant's monthly package and reports of the emitter in use (TdmDados::fIdEmpresaEmissora): the
// month's authorized and cancelled NF-e (by receipt date) and voidings, the stored XML files of the month
// zipped per folder, the report PDFs, and the e-mail that carries them. No widgets: the accountant window
// and `notivo-cli contador pacote` both call these.
class TServiceContador
{
public:
    using Progresso = std::function<void(const QString&)>;

    // "JANEIRO" ... "DEZEMBRO" (index 0 = January).
    static const QStringList& NomesMeses();
    // The period the window proposes on a given day: the month before (December of last year in January).
    static void doPeriodoProposto(const QDate& aHoje, int& aMes, int& aAno);

    // Folder where the fiscal component saves the XML files of the month of an emitter (CNPJ):
    // <documents>/ARQUIVOS/<CNPJ>/NFe/<yyyymm>/ with the subfolders NFe/, Evento/Cancelamento/, Evento/CCe/
    // and Inu/. <documents> is PARAMETROS/PASTA_DOCUMENTOS or DOCUMENTOS beside the program.
    static QString doPastaMes(const QString& aCnpj, int aMes, int aAno);

    // Where the window writes the report PDFs: the program's folder, or the documents folder's PDF/ when the
    // program's folder cannot be written (an installation under /usr or /opt).
    static QString PastaRelatorios();

    // Report rows of the emitter in use and environment aAmbiente ("P" or "H").
    static void doConsultarNfe(const QString& aSituacao,
        const QDate& aInicio,
        const QDate& aFim,
        const QString& aAmbiente,
        TClientDataSet& aCDS);
    static void doConsultarInutilizacoes(
        const QDate& aInicio, const QDate& aFim, const QString& aAmbiente, TClientDataSet& aCDS);
    // Reports from those rows.
    static TRelatorioContador doRelatorioNfe(const QString& aTitulo, const QString& aSubtitulo, TClientDataSet& aCDS);
    static TRelatorioContador doRelatorioInutilizacoes(
        const QString& aTitulo, const QString& aSubtitulo, TClientDataSet& aCDS);

    enum class TTipoRelatorio { trAutorizadas, trCanceladas, trInutilizacoes, trAnual };
    // The report of the menu "RELATÓRIO NF-e" for the emitter in use; raises EErro("Não existem dados para o
    // período !") / ("Não existem inutilizações para o período !") when it has no row.
    static TRelatorioContador doRelatorio(TTipoRelatorio aTipo, int aMes, int aAno);

    // The zip of every "*.xml" plain file of aPasta, written into aPasta as aNomeZip (an older zip of that
    // name is replaced). Returns the zip's path.
    static QString doCompactarPasta(const QString& aPasta, const QString& aNomeZip, const Progresso& aProgresso = {});

    // Builds the monthly package: the zips in the month's folders and the report PDFs in aPastaRelatorios.
    // Returns the files to attach, in the order NF-e zip + PDF, cancellation zip + PDF, CC-e zip, voiding zip
    // + PDF. Raises EErro "Não existem dados para o período !" (no authorized NF-e in the month) or "Não
    // existem arquivos para o período !" (no folder of the month).
    static QStringList doMontarPacoteMensal(
        int aMes, int aAno, const QString& aPastaRelatorios, const Progresso& aProgresso = {});
    // The yearly report PDF in aPastaRelatorios, when the NF-e folder of the chosen month exists.
    static QStringList doMontarRelatorioAnual(int aMes, int aAno, const QString& aPastaRelatorios);

    // The e-mail to the accountant.
    struct TDadosEmail
    {
        QString Para;
        QString Copia;
        QString Assunto;
        QString Corpo;
    };
    // Proposed texts for the emitter in use: accountant's address, subject and body.
    static TDadosEmail doDadosPropostos();
    // Refusals of step 7 of the sending, in order (no attachment, no address, no subject, no body).
    static void doValidar(const TDadosEmail& aDados, const QStringList& aAnexos);
    // SMTP settings of the emitter in use (its own SSL and TLS choices, password decrypted).
    static TConfigEmailSmtp doConfigSmtp();
    // The message: sender and reply-to from the emitter, HTML body (line breaks as "<br>"), inline attachments.
    static TMensagemEmail doMontarMensagem(const TDadosEmail& aDados, const QStringList& aAnexos);
    // Checks, builds and sends; progress texts of the sending in aProgresso.
    static void doEnviar(const TDadosEmail& aDados,
        const QStringList& aAnexos,
        const Progresso& aProgresso = {},
        const TConfigEmailSmtp* aConfig = nullptr);

    // "ATUALIZAR CONFIGURAÇÕES SMTP": the maker's settings written on the emitter in use.
    static void doAtualizarConfiguracoesSmtp();

    // Environment letter of the emitter in use ("P" or "H").
    static QString AmbienteEmUso();
};
