#include "NotaFiscal.h"

#include "fiscal/EFiscalNFe.h"
#include "fiscal/xml/TFiscalXmlReader.h"
#include "fiscal/xml/TNFeRegrasNegocio.h"
#include "fiscal/xml/TNFeXmlReader.h"
#include "fiscal/xml/TNFeXmlWriter.h"
#include "fiscal/xml/TValidadorSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstring>

namespace {
const QString Declaracao = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

QString ComDeclaracao(const QString& aXml)
{
    const QString t = aXml.trimmed();
    if (t.startsWith(QLatin1String("<?xml")))
        return t;
    return Declaracao + t;
}

bool TemAssinatura(const QString& aXml) { return aXml.contains(QLatin1String("<signature"), Qt::CaseInsensitive); }
}

NotaFiscal::NotaFiscal(std::shared_ptr<const TNFeConfiguracao> aConfiguracao)
    : fConfiguracao(aConfiguracao ? std::move(aConfiguracao) : std::make_shared<const TNFeConfiguracao>())
{
}

void NotaFiscal::SetConfiguracao(std::shared_ptr<const TNFeConfiguracao> aConfiguracao)
{
    if (aConfiguracao)
        fConfiguracao = std::move(aConfiguracao);
}

QString NotaFiscal::GerarXML()
{
    const QString idAnterior = NFe.infNFe.ID;
    TNFeXmlWriter escritor(NFe);
    escritor.Opcoes = fConfiguracao->Opcoes;
    escritor.GerarXml();
    XMLOriginal = QString::fromUtf8(escritor.Document);
    XMLAssinado = TemAssinatura(XMLOriginal) ? XMLOriginal : QString();
    Alertas = escritor.ListaDeAlertas.join(QStringLiteral("\r\n"));
    if (!NomeArq.isEmpty() && NFe.infNFe.ID != idAnterior)
        NomeArq = QFileInfo(NomeArq).dir().filePath(escritor.ObterNomeArquivo());
    return XMLOriginal;
}

void NotaFiscal::LerXML(const QString& aXml)
{
    TNFe modelo;
    TNFeXmlReader leitor(&modelo);
    leitor.LerXml(aXml.toUtf8());
    NFe = std::move(modelo);
    XMLOriginal = ComDeclaracao(aXml);
    XMLAssinado = TemAssinatura(XMLOriginal) ? XMLOriginal : QString();
}

void NotaFiscal::SetXMLAssinado(const QString& aXml)
{
    XMLOriginal = ComDeclaracao(aXml);
    XMLAssinado = TemAssinatura(XMLOriginal) ? XMLOriginal : QString();
    TNFe lido;
    TNFeXmlReader leitor(&lido);
    leitor.LerXml(XMLOriginal.toUtf8());
    NFe.Signature = lido.Signature;
}

void NotaFiscal::Validar()
{
    if (XMLOriginal.isEmpty())
        GerarXML();
    TFiscalXmlReader leitor;
    leitor.CarregarXml(XMLParaEnvio().toUtf8());
    xmlNodePtr no = leitor.Raiz();
    if (no && std::strcmp(reinterpret_cast<const char*>(no->name), "NFe") != 0)
        no = TFiscalXmlReader::Filho(no, "NFe");
    if (!no)
        throw EFiscalNFe(QStringLiteral("NFe não encontrada no XML"));
    QString arquivo = QStringLiteral("nfe_v%1.xsd").arg(QString::number(NFe.infNFe.Versao, 'f', 2));
    if (!fConfiguracao->PastaSchemas.isEmpty())
        arquivo = QDir(fConfiguracao->PastaSchemas).filePath(arquivo);
    QString msg;
    if (TValidadorSchema::ValidarElemento(no, arquivo, msg)) {
        ErroValidacao.clear();
        ErroValidacaoCompleto.clear();
        return;
    }
    // The writer's alerts name the field in Portuguese; a rule of the layout that no alert covers (991 items,
    // a date in 9999) shows the schema's own text, so the refusal always carries its reason.
    ErroValidacao = QStringLiteral("Falha na validação dos dados da nota: ") + QString::number(NFe.ide.nNF)
        + QStringLiteral("\r\n") + (Alertas.trimmed().isEmpty() ? msg.trimmed() : Alertas);
    ErroValidacaoCompleto = ErroValidacao + QStringLiteral("\r\n") + msg;
    throw EFiscalNFe(fConfiguracao->ExibirErroSchema ? ErroValidacaoCompleto : ErroValidacao);
}

bool NotaFiscal::ValidarRegrasdeNegocios()
{
    ErroRegrasdeNegocios = TNFeRegrasNegocio::Validar(NFe, *fConfiguracao).join(QStringLiteral("\r\n"));
    return ErroRegrasdeNegocios.isEmpty();
}

QString NotaFiscal::CalcularNomeArquivoCompleto(QString aNomeArquivo, QString aPathArquivo) const
{
    if (aNomeArquivo.trimmed().isEmpty()) {
        if (NFe.infNFe.ID.size() < 47)
            throw EFiscalNFe(QStringLiteral("ID Inválido. Impossível Salvar XML"));
        aNomeArquivo = NFe.infNFe.ID.mid(3) + QStringLiteral("-nfe.xml");
    }
    const QFileInfo info(aNomeArquivo);
    if (aNomeArquivo.contains(QLatin1Char('/')) || aNomeArquivo.contains(QLatin1Char('\\')))
        return aNomeArquivo;
    if (aPathArquivo.trimmed().isEmpty())
        aPathArquivo = fConfiguracao->PathNFe;
    if (!aPathArquivo.isEmpty() && !aPathArquivo.endsWith(QLatin1Char('/'))
        && !aPathArquivo.endsWith(QLatin1Char('\\')))
        aPathArquivo += QLatin1Char('/');
    return aPathArquivo + info.fileName();
}

bool NotaFiscal::GravarXML(const QString& aNomeArquivo, const QString& aPathArquivo)
{
    if (XMLOriginal.isEmpty())
        GerarXML();
    NomeArq = CalcularNomeArquivoCompleto(aNomeArquivo, aPathArquivo);
    const QFileInfo info(NomeArq);
    if (!info.dir().exists() && !QDir().mkpath(info.dir().path()))
        return false;
    QSaveFile arquivo(NomeArq);
    if (!arquivo.open(QIODevice::WriteOnly))
        return false;
    arquivo.write(XMLParaEnvio().toUtf8());
    return arquivo.commit();
}
