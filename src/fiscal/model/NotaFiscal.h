#pragma once

#include "fiscal/model/TNFe.h"
#include "fiscal/model/TNFeConfiguracao.h"

#include <QString>
#include <memory>

// One NF-e document of the component: the model and its XML texts.
class NotaFiscal
{
public:
    explicit NotaFiscal(std::shared_ptr<const TNFeConfiguracao> aConfiguracao = nullptr);

    TNFe NFe;
    // Last generated or loaded text, always beginning with the UTF-8 declaration.
    QString XMLOriginal;
    // XMLOriginal when it holds a signature, else empty.
    QString XMLAssinado;
    QString NomeArq;
    QString Alertas;
    QString ErroValidacao;
    QString ErroValidacaoCompleto;
    QString ErroRegrasdeNegocios;

    int cStat() const { return NFe.procNFe.cStat; }
    QString Msg() const { return NFe.procNFe.xMotivo; }
    bool Confirmada() const { return Processada(); }
    bool Processada() const { return cStat() == 100 || cStat() == 120 || cStat() == 150; }
    bool Cancelada() const { return cStat() == 101 || cStat() == 135 || cStat() == 151 || cStat() == 155; }

    const TNFeConfiguracao& Configuracao() const { return *fConfiguracao; }
    void SetConfiguracao(std::shared_ptr<const TNFeConfiguracao> aConfiguracao);

    // Runs the writer with the configured options; sets XMLOriginal (and XMLAssinado when signed) and
    // Alertas; returns the text. A file name already set follows a change of the key.
    QString GerarXML();
    // Replaces model and texts by the NF-e or nfeProc text (raises EFiscalNFe on a bad text).
    void LerXML(const QString& aXml);
    // Sets the texts after an outside change of the XML (the signature layer's signed text) and reads
    // the signature back into the model.
    void SetXMLAssinado(const QString& aXml);

    // Schema validation of the NFe element against nfe_v<versão>.xsd; raises EFiscalNFe on failure.
    void Validar();
    // Local business rules; true when every rule passes, else ErroRegrasdeNegocios lists the broken ones.
    bool ValidarRegrasdeNegocios();

    QString CalcularNomeArquivoCompleto(QString aNomeArquivo = QString(), QString aPathArquivo = QString()) const;
    // Generates the XML when there is none and writes it to the computed file; true on success.
    bool GravarXML(const QString& aNomeArquivo = QString(), const QString& aPathArquivo = QString());

    // Text of the NFe (or nfeProc) to validate and send: XMLAssinado, else XMLOriginal.
    QString XMLParaEnvio() const { return XMLAssinado.isEmpty() ? XMLOriginal : XMLAssinado; }

private:
    std::shared_ptr<const TNFeConfiguracao> fConfiguracao;
};
