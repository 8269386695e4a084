#pragma once

#include "fiscal/model/TNFeEnums.h"
#include "fiscal/ssl/TDFeSSLTipos.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

enum TTipoEventoNFe : int;

// General settings of the fiscal component.
struct TGeralConfNFe
{
    // Save the request and response documents of every exchange in Arquivos.PathSalvar.
    bool Salvar = false;
    int ModeloDF = 55;
    double VersaoDF = 4.00;
    TpcnTipoEmissao FormaEmissao = teNormal;
    // The protocol's digVal must equal the NF-e's signature digest.
    bool ValidarDigest = true;
    bool ExibirErroSchema = true;
    QString FormatoAlerta = QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
    bool RetirarAcentos = true;
    bool RetirarEspacos = true;
    QString QuebradeLinha = QStringLiteral("|");
};

// Files and folders of the fiscal component.
struct TArquivosConfNFe
{
    // Folder of the exchange files; empty: "Docs" beside the executable.
    QString PathSalvar;
    QString PathSchemas;
    QString PathNFe;
    QString PathEvento;
    QString PathInu;
    // Address table in INI form used instead of the carried one (empty: the carried one).
    QString IniServicos;
    bool Salvar = true;
    bool SalvarApenasNFeProcessadas = false;
    bool SalvarEvento = true;
    bool SepararPorCNPJ = false;
    bool SepararPorIE = false;
    bool SepararPorModelo = false;
    bool SepararPorAno = false;
    bool SepararPorMes = false;
    bool SepararPorDia = false;
    bool AdicionarLiteral = false;
    bool EmissaoPathNFe = false;

    // Effective save folder (PathSalvar or the default).
    QString PathSalvarEfetivo() const;
    // Document folders (created when missing). aCNPJ: the document's, else the certificate's.
    QString GetPathNFe(const QDateTime& aEmissao, const QString& aCNPJ, const QString& aIE = QString()) const;
    QString GetPathEvento(TTipoEventoNFe aTipo, const QString& aCNPJ, const QString& aIE = QString()) const;
    QString GetPathInu(const QString& aCNPJ, const QString& aIE = QString()) const;
    // Clock of the folders named by date (injectable for tests).
    QDateTime (*Relogio)() = nullptr;

private:
    QString Montar(
        QString aBase, const QString& aCNPJ, const QString& aIE, const QDate& aData, const QString& aLiteral) const;
};

// Web-service settings of the fiscal component.
struct TWebServicesConfNFe
{
    QString UF = QStringLiteral("SP");
    TpcnTipoAmbiente Ambiente = taHomologacao;
    // Milliseconds; each of the four time-outs of the exchange (resolve, connect, send, receive).
    int TimeOut = 5000;
    // Save the SOAP envelopes (request and raw response) beside the documents.
    bool Salvar = false;
    QString ProxyHost;
    QString ProxyPort;
    QString ProxyUser;
    QString ProxyPass;
    bool Visualizar = false;
    QString QuebradeLinha = QStringLiteral("|");
    // Receipt polling: first wait, interval between attempts (ms) and number of retries.
    int AguardarConsultaRet = 0;
    int IntervaloTentativas = 1000;
    int Tentativas = 5;
    bool AjustaAguardaConsultaRet = false;
    // Trusted authorities of the servers: a PEM bundle file or a folder of PEM files (empty: the
    // "ICP-Brasil" folder beside the executable, when present), always with the system roots unless
    // UsarRaizesSistema is off; CAsExtras adds more (a test CA).
    QString ArquivoCA;
    bool UsarRaizesSistema = true;
    QStringList CAsExtras;

    int UFCodigo() const;
};

// Certificate settings (handed to the security layer).
struct TCertificadosConfNFe
{
    bool VerificarValidade = true;
    // Trusted authorities of the signatures: the ICP-Brasil folder (empty: "ICP-Brasil" beside the
    // program) and extra CA files. With VerificarCadeia the component signs only with a certificate that
    // chains to them, as the verifier demands.
    QString PastaRaizes;
    QStringList CAsExtras;
    bool VerificarCadeia = true;
};

// Configuration groups of the fiscal component TFiscalNFe.
struct TConfiguracoesNFe
{
    TGeralConfNFe Geral;
    TArquivosConfNFe Arquivos;
    TWebServicesConfNFe WebServices;
    TCertificadosConfNFe Certificados;
};
