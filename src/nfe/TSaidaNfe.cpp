/*
 * Produces what is handed out of an NF-e: the printed or PDF DANFE, its event sheets, the exported
 * XML and the e-mail to the client. The status letter of the row steers the work: doCarregaNfe
 * either builds the document from the records or loads the stored XML, and returns a note that the
 * report component then draws. Danfe and the data module's fiscal component are shared state, so
 * configuration comes first, then loading, then file names or marks, then drawing. Each drawing
 * replaces the result read through Danfe.ArquivoPDF(), so callers take that path before they draw
 * again.
 */
#include "TSaidaNfe.h"

#include "TServiceNfe.h"
#include "TServiceNfeEvento.h"
#include "TSqlNfe.h"
#include "TdmNFe.h"
#include "core/EErro.h"
#include "core/THelperIni.h"
#include "data/TCampos.h"
#include "data/TClientDataSet.h"
#include "data/TdmDados.h"
#include "registries/TServiceEmissor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// The value comes back trimmed, so a setting holding nothing but blanks counts as not set for
// callers that test isEmpty().
QString Parametro(const char* aChave)
{
    return THelperIni::doLeString(QStringLiteral("PARAMETROS"), QLatin1String(aChave)).trimmed();
}

// Reads the whole file into memory and raises when it can't be opened, so an attachment is not
// silently sent empty for that reason.
QByteArray LerArquivo(const QString& aArquivo)
{
    QFile f(aArquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EErro(QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(aArquivo, f.errorString()));
    return f.readAll();
}

// "E" (authorized) and "C" (cancelled) are the statuses whose document is taken from the stored
// XML. The letter must already be upper case, as doLinhaNfe leaves it.
bool IsArmazenada(const QString& aSituacao)
{
    return aSituacao == QLatin1String("E") || aSituacao == QLatin1String("C");
}

} // namespace

// Keeps a reference to the data module, which must therefore outlive this object.
TSaidaNfe::TSaidaNfe(TdmNFe& aDm)
    : fDm(aDm)
{
}

// Number, series and environment are copied from the arguments; the status, key and client code
// come from the row found.
TLinhaNfe TSaidaNfe::doLinhaNfe(int aNumero, int aSerie, const QString& aAmbiente)
{
    TClientDataSet cds;
    TServiceNfe::doConsultarNfe(aNumero, aSerie, cds, aAmbiente);
    // A dataset that was never opened is treated like an empty one, so the fields below are read
    // only when there is a row.
    if (!cds.Active() || cds.IsEmpty())
        throw EErro(QStringLiteral("NF-e %1 série %2 não encontrada !").arg(aNumero).arg(aSerie));
    TLinhaNfe l;
    l.Numero = aNumero;
    l.Serie = aSerie;
    l.Ambiente = aAmbiente;
    // Upper case here lets the rest of the class compare the status with plain "A", "C", "D" and
    // "E".
    l.Situacao = TCampos::TextoAparado(cds, QStringLiteral("SITUACAO")).toUpper();
    l.Chave = TCampos::TextoAparado(cds, QStringLiteral("CHAVE_ACESSO"));
    l.CodigoCliente = TCampos::TextoAparado(cds, QStringLiteral("ID_PESSOA"));
    return l;
}

// Configures the fiscal component first, because the line-break setting copied to Danfe further
// down is read from it. doCarregaNfe calls this on each load, so whatever a caller sets on Danfe
// beforehand is overwritten.
void TSaidaNfe::doConfiguraNFe()
{
    fDm.doConfiguraNFe();
    const TClientDataSet& e = fDm.cdsEmissor;
    Danfe.FiscalNFe = &fDm.FiscalNFe;
    // Only "P" selects tiPaisagem; any other value, a blank one included, falls to tiRetrato.
    Danfe.TipoDANFE
        = TCampos::TextoAparado(e, QStringLiteral("DANFE_ORIENTACAO")) == QLatin1String("P") ? tiPaisagem : tiRetrato;
    Danfe.MargemSuperior = Danfe.MargemInferior = Danfe.MargemEsquerda = Danfe.MargemDireita = 0;
    Danfe.PathPDF = fDm.PastaPdf();
    // Drops the file name of an earlier PDF, which would otherwise be reused. This is why
    // doGerarPdfDanfe sets its own name after loading the note.
    Danfe.NomeDocumento.clear();
    Danfe.Logo = TCampos::TextoAparado(e, QStringLiteral("LOGOMARCA"));
    Danfe.Site = TCampos::TextoAparado(e, QStringLiteral("WEBSITE"));
    Danfe.Email = TCampos::TextoAparado(e, QStringLiteral("EMAIL"));
    Danfe.MostraSetup = true;
    Danfe.CasasDecimais.qCom = 3;
    Danfe.CasasDecimais.vUnCom = 4;
    Danfe.CasasDecimais.Aliquota = 2;
    // The payment data is shown only for the exact value "1"; blank or anything else hides it.
    Danfe.ExibeCampoDePagamento
        = TCampos::TextoAparado(e, QStringLiteral("EXIBE_FORMA_PAGAMENTO_RODAPE")) == QLatin1String("1") ? eipAdicionais
                                                                                                         : eipNunca;
    Danfe.PortalNacional = PortalNacional();
    Danfe.QuebradeLinha = fDm.FiscalNFe.Configuracoes.Geral.QuebradeLinha;
    Danfe.NFeCancelada = false;
    Danfe.MarcaDaguaMSG.clear();
}

// The returned reference points into the fiscal component, so it holds only until the component's
// notes are cleared or loaded again. Callers draw from it at once and don't keep it.
NotaFiscal& TSaidaNfe::doCarregaNfe(const TLinhaNfe& aLinha)
{
    const QString& s = aLinha.Situacao;
    // Refused before anything is configured or cleared, so the components keep their earlier
    // state.
    if (s == QLatin1String("D"))
        throw EErro(QStringLiteral("NOTA FISCAL DENEGADA NÃO PODE SER IMPRESSA !"));
    // Emptied before the steps that can raise, so a failed load doesn't leave the XML of the
    // previous note to be taken for this one.
    fXmlArmazenado.clear();
    doConfiguraNFe();
    Tdm::doExigeEmissorAtivo(fDm.cdsEmissor);
    TNotasFiscais& notas = fDm.FiscalNFe.NotasFiscais;
    if (s == QLatin1String("A")) {
        // The order matters: the records are loaded, then the document is filled from them, then
        // it is signed and validated. fXmlArmazenado stays empty on this path.
        fDm.doCarregaDadosPreenchimentoNFe(aLinha.Numero, aLinha.Serie, aLinha.Ambiente, aLinha.CodigoCliente);
        fDm.doPreencherDadosNFe();
        fDm.doAssinaValidaPreenchimentoNFe();
        if (!fDm.fNotaF)
            throw EErro(QStringLiteral("NF-e não montada."));
        return *fDm.fNotaF;
    }
    // Past this point only "E" and "C" go on. Any other letter means the outcome of the sending is
    // unknown, and printing could show a document that was never authorized.
    if (!IsArmazenada(s))
        throw EErro(QStringLiteral("O resultado do envio dessa NF-e ainda não é conhecido: consulte-a na SEFAZ antes "
                                   "de imprimir."));
    // Without an access key there is nothing to look up, so the query is skipped and the empty
    // text leads to the same error as a missing XML.
    const QString xml = aLinha.Chave.isEmpty() ? QString() : TServiceNfe::doRetornaXMLNFePorChave(aLinha.Chave);
    if (xml.trimmed().isEmpty())
        throw EErro(QStringLiteral("O XML dessa NF-e não está gravado."));
    // LoadFromString adds to the list, so it is cleared first to leave this note as the only one.
    notas.Clear();
    NotaFiscal& nota = notas.LoadFromString(xml);
    // Recorded only after the text has loaded, so it matches the note returned. The e-mail
    // attaches this text.
    fXmlArmazenado = xml;
    // Must come after doConfiguraNFe, which resets both the mark and the watermark.
    if (s == QLatin1String("C")) {
        Danfe.NFeCancelada = true;
        Danfe.MarcaDaguaMSG = QStringLiteral("NOTA FISCAL\r\nCANCELADA");
    }
    return nota;
}

// The event is loaded only after the DANFE has been shown, and it is drawn with the configuration
// that doCarregaNfe has just made.
void TSaidaNfe::doImprimirDanfe(const TLinhaNfe& aLinha)
{
    NotaFiscal& nota = doCarregaNfe(aLinha);
    Danfe.ImprimirDANFE(&nota);
    if (aLinha.Situacao == QLatin1String("C"))
        doImprimirEvento(aLinha.Numero, aLinha.Serie, QStringLiteral("CANC"));
}

QStringList TSaidaNfe::doGerarPdfDanfe(const TLinhaNfe& aLinha, const QString& aArquivo)
{
    NotaFiscal& nota = doCarregaNfe(aLinha);
    // Set after the load because the configuration clears the name. A relative path is made
    // absolute, so it doesn't depend on the component's own folder.
    if (!aArquivo.isEmpty())
        Danfe.NomeDocumento = QFileInfo(aArquivo).absoluteFilePath();
    Danfe.ImprimirDANFEPDF(&nota);
    // The path is taken now, since the event's PDF below replaces what ArquivoPDF() returns.
    QStringList arquivos { Danfe.ArquivoPDF() };
    if (aLinha.Situacao == QLatin1String("C")) {
        TClientDataSet cds;
        TServiceNfeEvento::doCapturaXMLEvento(aLinha.Numero, aLinha.Serie, cds, QStringLiteral("CANC"));
        if (!cds.Active() || cds.IsEmpty())
            throw EErro(QStringLiteral("Essa NF-e não possui evento de cancelamento !"));
        cds.First();
        // Without this the event would be written under the DANFE's name. With aArquivo
        // "/tmp/nota.pdf" the name is emptied and the folder becomes "/tmp", so the event's PDF
        // lands beside the DANFE under the component's own name.
        Danfe.NomeDocumento.clear();
        if (!aArquivo.isEmpty())
            Danfe.PathPDF = QFileInfo(aArquivo).absolutePath();
        doPdfEvento(cds.FieldByName(QStringLiteral("XML")).AsString());
        arquivos << Danfe.ArquivoPDF();
    }
    return arquivos;
}

// Draws the first row that doCapturaXMLEvento returns. It uses Danfe as it stands and doesn't
// configure it, so doConfiguraNFe must have run before, as it has when doImprimirDanfe calls.
void TSaidaNfe::doImprimirEvento(int aNumero, int aSerie, const QString& aTipo)
{
    TClientDataSet cds;
    TServiceNfeEvento::doCapturaXMLEvento(aNumero, aSerie, cds, aTipo);
    if (!cds.Active() || cds.IsEmpty())
        throw EErro(aTipo == QLatin1String("CCE") ? QStringLiteral("Essa NF-e não possui Carta de Correção !")
                                                  : QStringLiteral("Essa NF-e não possui evento de cancelamento !"));
    cds.First();
    // Events of an earlier print would otherwise remain in the list and be drawn along with this
    // one.
    fDm.FiscalNFe.EventoNFe.Clear();
    if (!fDm.FiscalNFe.EventoNFe.LerXMLFromString(cds.FieldByName(QStringLiteral("XML")).AsString()))
        throw EErro(QStringLiteral("O XML desse evento não pôde ser lido."));
    Danfe.ImprimirEVENTO();
}

// Replaces the loaded events with this one and writes its PDF. The result is passed on through
// Danfe.ArquivoPDF(), which the caller must read before the next drawing.
void TSaidaNfe::doPdfEvento(const QString& aXml)
{
    fDm.FiscalNFe.EventoNFe.Clear();
    if (aXml.trimmed().isEmpty() || !fDm.FiscalNFe.EventoNFe.LerXMLFromString(aXml))
        throw EErro(QStringLiteral("O XML desse evento não pôde ser lido."));
    Danfe.ImprimirEVENTOPDF();
    if (Danfe.ArquivoPDF().isEmpty())
        throw EErro(QStringLiteral("O PDF do evento não foi gerado."));
}

void TSaidaNfe::doExportarXMLNFe(int aNumero,
    int aSerie,
    const QString& aCodigoCliente,
    const QString& aAmbiente,
    const QString& aDestino,
    const QString& aSituacao)
{
    // Everything runs inside the lambda so that each failure, whether from the database, the
    // assembly or the file, is raised with the same prefix.
    ComPrefixo(QStringLiteral("[EXPORTAR XML NF-E]\r\n"), [&] {
        QString xml;
        // The status is the caller's and isn't read again from the row, so it has to be current:
        // "A" assembles the document, any other value looks for a stored XML.
        if (aSituacao.trimmed().toUpper() == QLatin1String("A")) {
            // In typing: what the records say now, never an older stored attempt.
            fDm.doConfiguraNFe();
            fDm.doCarregaDadosPreenchimentoNFe(aNumero, aSerie, aAmbiente, aCodigoCliente);
            fDm.doPreencherDadosNFe();
            if (!fDm.fNotaF)
                throw EErro(QStringLiteral("NF-e não montada."));
            xml = fDm.fNotaF->GerarXML();
        } else {
            TClientDataSet cds;
            TServiceNfe::doCapturaXMLNFePorNumero(aNumero, aSerie, cds, aAmbiente);
            // A closed or empty dataset gives an empty text, so a missing row and a blank XML end
            // in the same error.
            xml = cds.Active() && !cds.IsEmpty() ? cds.FieldByName(QStringLiteral("XML")).AsString() : QString();
            if (xml.trimmed().isEmpty())
                throw EErro(QStringLiteral("O XML dessa NF-e não está gravado."));
        }
        if (aDestino.trimmed().isEmpty())
            throw EErro(QStringLiteral("Informe o arquivo de destino."));
        // QSaveFile writes to a temporary file and replaces the destination only on commit, so an
        // existing file survives a failed or partial write.
        QSaveFile arquivo(aDestino);
        const QByteArray dados = xml.toUtf8();
        // The count is compared in UTF-8 bytes, not characters: "ç" is one character but two
        // bytes, so xml.size() would not match.
        if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(dados) != dados.size() || !arquivo.commit())
            throw EErro(
                QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(aDestino, arquivo.errorString()));
    });
}

// Works on the digits alone, whatever the punctuation. "(021) 2635-7696" gives 02126357696, loses
// the leading zero and becomes "(21) 2635-7696".
QString TSaidaNfe::FormataFone(const QString& aFone)
{
    QString d;
    for (const QChar c : aFone)
        if (c.isDigit())
            d += c;
    // Numbers written with the trunk prefix ("021...") lose it.
    if ((d.size() == 11 || d.size() == 12) && d.startsWith(QLatin1Char('0')))
        d.remove(0, 1);
    // Eight and nine digits have no area code, ten and eleven start with one, and the last block
    // always has four digits. Any other length goes back as typed, only trimmed, rather than being
    // cut in the wrong place.
    switch (d.size()) {
    case 8:
        return d.left(4) + QLatin1Char('-') + d.mid(4);
    case 9:
        return d.left(5) + QLatin1Char('-') + d.mid(5);
    case 10:
        return QStringLiteral("(%1) %2-%3").arg(d.left(2), d.mid(2, 4), d.mid(6));
    case 11:
        return QStringLiteral("(%1) %2-%3").arg(d.left(2), d.mid(2, 5), d.mid(7));
    default:
        return aFone.trimmed();
    }
}

QString TSaidaNfe::PortalNacional()
{
    const QString p = Parametro("PORTAL_NACIONAL_NFE");
    return p.isEmpty() ? QStringLiteral("www.nfe.fazenda.gov.br/portal") : p;
}

QString TSaidaNfe::doGetMensagemEmail(const NotaFiscal& aNota, const QString& aPortal)
{
    const TNFe& n = aNota.NFe;
    const QString data = QStringLiteral("dd/MM/yyyy");
    // Numbers are padded with zeros: note 1234 shows as "000001234" and series 1 as "001". Each
    // empty QString becomes a blank line when the list is joined.
    const QStringList linhas = {
        QStringLiteral("Prezados,"),
        QString(),
        QStringLiteral("Vocês estão recebendo o arquivo XML referente a seguinte nota fiscal eletrônica:"),
        QStringLiteral("Número:") + QStringLiteral("%1").arg(n.ide.nNF, 9, 10, QLatin1Char('0')),
        QStringLiteral("Série: ") + QStringLiteral("%1").arg(n.ide.serie, 3, 10, QLatin1Char('0')),
        QStringLiteral("Data de Emissão: ") + n.ide.dhEmi.toString(data),
        QStringLiteral("Emitente: ") + n.emit.xNome,
        QStringLiteral("Destinatário: ") + n.dest.xNome,
        QString(),
        QStringLiteral("Autorizada em: ") + n.procNFe.dhRecbto.toString(data),
        QStringLiteral("Número do protocolo: ") + n.procNFe.nProt,
        QStringLiteral("Chave de acesso: ") + n.procNFe.chNFe,
        QString(),
        QStringLiteral("Além disso, junto a mercadoria seguirá o DANFE (Documento Auxiliar da Nota Fiscal Eletrônica), "
                       "impresso em papel que acompanha o transporte das mesmas."),
        QString(),
        QStringLiteral("O arquivo XML anexado deve ser armazenado eletronicamente por sua empresa pelo prazo de 05 "
                       "(cinco) anos, conforme previsto na legislação tributária Artigo. 173 do Código Tributário "
                       "Nacional e § 4º da Lei 5.172 de 25/10/1966."),
        QString(),
        QStringLiteral("O DANFE em papel pode ser arquivado para apresentação ao fisco quando solicitado. Todavia, se "
                       "sua empresa também for emitente de NF-e, o arquivamento eletrônico do XML de seus fornecedores "
                       "é obrigatório, sendo passível de fiscalização."),
        QString(),
        QStringLiteral("Para se certificar que esta NF-e é válida, queira por favor consultar sua autenticidade no "
                       "portal nacional da nota fiscal eletrônica em ")
            + aPortal + QStringLiteral(", utilizando a chave de acesso contida no DANFE."),
        QString(),
        QString(),
        QStringLiteral("Atenciosamente,"),
        QString(),
        n.emit.xNome,
        n.emit.enderEmit.xMun + QLatin1Char('/') + n.emit.enderEmit.UF,
        FormataFone(n.emit.enderEmit.fone),
    };
    return linhas.join(QStringLiteral("\r\n"));
}

// Raises instead of guessing when the port or the server is unusable, so an incomplete
// registration is found before any connection is tried.
TConfigEmailSmtp TSaidaNfe::ConfigSmtp(const TClientDataSet& aEmissor, QString* aRemetente)
{
    TConfigEmailSmtp c;
    c.Servidor = TCampos::TextoAparado(aEmissor, QStringLiteral("SMTP_SERVIDOR"));
    c.Usuario = TCampos::TextoAparado(aEmissor, QStringLiteral("SMTP_USUARIO"));
    c.Senha = TServiceEmissor::SenhaSmtp(aEmissor);
    bool ok = false;
    const int porta = TCampos::TextoAparado(aEmissor, QStringLiteral("SMTP_PORTA")).toInt(&ok);
    // "587" passes; blank, "abc", "0" and "70000" raise. The message quotes the text as
    // registered, because porta is 0 when the conversion fails.
    if (!ok || porta <= 0 || porta > 65535)
        throw EErro(QStringLiteral("Porta do servidor SMTP inválida no emissor: \"%1\".")
                        .arg(TCampos::TextoAparado(aEmissor, QStringLiteral("SMTP_PORTA"))));
    c.Porta = porta;
    c.SSL = TCampos::TextoAparado(aEmissor, QStringLiteral("SMTP_SSL")).toUpper() == QLatin1String("T");
    c.TLS = TCampos::TextoAparado(aEmissor, QStringLiteral("SMTP_TLS")).toUpper() == QLatin1String("T");
    c.ArquivoCA = Parametro("ARQUIVO_CA_ADICIONAL");
    if (c.Servidor.isEmpty())
        throw EErro(QStringLiteral("Informe o servidor SMTP no cadastro do emissor."));
    // The sender is optional: a caller that needs only the connection settings passes null and it
    // isn't worked out.
    if (aRemetente)
        *aRemetente = TServiceEmissor::doRemetenteEmail(
            c.Servidor, c.Usuario, TCampos::TextoAparado(aEmissor, QStringLiteral("EMAIL")));
    return c;
}

void TSaidaNfe::doEnviarEmailAutomatico(int ANumero,
    int ASerie,
    const QString& aAmbiente,
    const QString& AEmailContador,
    const QString& AEmailCopia,
    const QString& AEmailDest)
{
    // Sending is the last step, so an error in the note, the settings or any attachment means that
    // no message leaves.
    ComPrefixo(QStringLiteral("[ENVIAR E-MAIL NF-E]\r\n"), [&] {
        fDm.doExigeEmissorAtivo();
        if (AEmailDest.trimmed().isEmpty())
            throw EErro(QStringLiteral("Informe o e-mail do destinatário!"));
        QStringList copias;
        if (!AEmailCopia.trimmed().isEmpty())
            copias << AEmailCopia.trimmed();
        if (!AEmailContador.trimmed().isEmpty())
            copias << AEmailContador.trimmed();

        const TLinhaNfe linha = doLinhaNfe(ANumero, ASerie, aAmbiente);
        // Needed although doCarregaNfe checks the status too: that method accepts "A", and a note
        // still in typing must not reach the client.
        if (!IsArmazenada(linha.Situacao))
            throw EErro(QStringLiteral("Somente NF-e autorizada ou cancelada pode ser enviada por e-mail."));
        NotaFiscal& nota = doCarregaNfe(linha);
        const TClientDataSet& e = fDm.cdsEmissor;

        TMensagemEmail m;
        QString remetente;
        const TConfigEmailSmtp config = ConfigSmtp(e, &remetente);
        m.De = remetente;
        m.NomeRemetente = TCampos::TextoAparado(e, QStringLiteral("RAZAO_SOCIAL"));
        m.Para = { AEmailDest.trimmed() };
        m.Copia = copias;
        const QString email = TCampos::TextoAparado(e, QStringLiteral("EMAIL"));
        if (!email.isEmpty())
            m.ResponderPara = { email };
        m.Assunto = QStringLiteral("Nota Eletrônica %1/%2 - %3")
                        .arg(nota.NFe.ide.nNF, 9, 10, QLatin1Char('0'))
                        .arg(nota.NFe.ide.serie, 3, 10, QLatin1Char('0'))
                        .arg(nota.NFe.emit.xNome);
        m.Corpo = doGetMensagemEmail(nota);

        // The XML as stored, and the DANFE kept in the PDF folder.
        const QString chave = nota.NFe.infNFe.ID.mid(3);
        // The name is the note's ID without its first three characters, the "NFe" that the layout
        // puts before the access key. The stored text is attached, not a newly generated one,
        // since regenerating could alter signed content.
        m.Anexos << TAnexoEmail { chave + QStringLiteral("-nfe.xml"), fXmlArmazenado.toUtf8(), {} };
        Danfe.ImprimirDANFEPDF(&nota);
        if (Danfe.ArquivoPDF().isEmpty())
            throw EErro(QStringLiteral("O PDF do DANFE não foi gerado."));
        // The bytes are read before the events below reuse the component and change ArquivoPDF().
        m.Anexos << TAnexoEmail { QFileInfo(Danfe.ArquivoPDF()).fileName(), LerArquivo(Danfe.ArquivoPDF()), {} };

        // Each event of the NF-e (of its own environment), oldest first, under the name the client knows.
        TClientDataSet eventos;
        TServiceNfeEvento::doConsultarEventosNfe(ANumero, ASerie, eventos, aAmbiente);
        // An event without readable XML makes doPdfEvento raise, which stops the whole e-mail
        // rather than sending it with an event left out.
        for (eventos.First(); !eventos.Eof(); eventos.Next()) {
            doPdfEvento(eventos.FieldByName(QStringLiteral("XML")).AsString());
            const QString nome
                = eventos.FieldByName(QStringLiteral("TIPO")).AsString().trimmed().toUpper() == QLatin1String("CANC")
                ? QStringLiteral("Cancelamento.pdf")
                : QStringLiteral("Carta_Correção_Seq_") + eventos.FieldByName(QStringLiteral("SEQUENCIA")).AsString()
                    + QStringLiteral(".pdf");
            const QString novo = QFileInfo(Danfe.ArquivoPDF()).absoluteDir().filePath(nome);
            // QFile::rename doesn't overwrite, so a file of the same name has to go first. That is
            // usual here, as names such as "Carta_Correção_Seq_2.pdf" don't carry the note's
            // number.
            if (QFile::exists(novo) && !QFile::remove(novo))
                throw EErro(QStringLiteral("Não foi possível substituir o arquivo ") + novo);
            if (!QFile::rename(Danfe.ArquivoPDF(), novo))
                throw EErro(QStringLiteral("Não foi possível renomear o PDF do evento para ") + novo);
            m.Anexos << TAnexoEmail { nome, LerArquivo(novo), {} };
        }

        TEmailSmtp smtp(config);
        smtp.OnProgresso = OnProgresso;
        smtp.Enviar(m);
    });
}

// TLS and SSL are exclusive: "tls" is stored as TLS "T" and SSL "F", and an unknown or blank value
// as "F" in both.
void TSaidaNfe::doAplicarSmtpEmissor(int aIdEmpresa, const TConfigSmtp& aConfig)
{
    const QString autenticacao = aConfig.Autenticacao.trimmed().toUpper();
    TSqlNfe::Novo()
        ->Sql(QStringLiteral("UPDATE TB_EMPRESA SET SMTP_SERVIDOR = :SERVIDOR, SMTP_USUARIO = :USUARIO, "
                             "SMTP_SENHA = :SENHA, SMTP_PORTA = :PORTA, SMTP_TLS = :TLS, SMTP_SSL = :SSL "
                             "WHERE ID_EMPRESA = :ID"))
        .ParamString(QStringLiteral("SERVIDOR"), aConfig.Servidor.trimmed())
        .ParamString(QStringLiteral("USUARIO"), aConfig.Usuario.trimmed())
        .ParamString(QStringLiteral("SENHA"), TServiceEmissor::doProtegeSegredo(aConfig.Senha))
        .ParamString(QStringLiteral("PORTA"), aConfig.Porta.trimmed())
        .ParamString(
            QStringLiteral("TLS"), autenticacao == QLatin1String("TLS") ? QStringLiteral("T") : QStringLiteral("F"))
        .ParamString(
            QStringLiteral("SSL"), autenticacao == QLatin1String("SSL") ? QStringLiteral("T") : QStringLiteral("F"))
        .ParamInteger(QStringLiteral("ID"), aIdEmpresa)
        .ExecSQL();
}

// The query runs before the update, so an exception from it leaves the row as it was. The settings
// are returned as received; trimming and protecting the password affect only what is stored.
TConfigSmtp TSaidaNfe::doAtualizarSmtpEmissor(int aIdEmpresa, const std::function<TConfigSmtp()>& aConsulta)
{
    const TConfigSmtp c = aConsulta();
    doAplicarSmtpEmissor(aIdEmpresa, c);
    return c;
}
