#pragma once

#include "TEstadoSimulador.h"

#include <QObject>
#include <QSslServer>
#include <QString>
#include <QStringList>
#include <memory>

class QSslSocket;
class TDFeSSL;

// Behaviour of the simulated authority that a test can steer: given on the command line and overridden
// by the file "controle.ini" of the data folder, read again on every request.
struct TFalhasSimulador
{
    // Only requests of this root element ("enviNFe", "consReciNFe", ...) get the transport faults; empty: all.
    QString Servico;
    int Atraso = 0; // ms before answering
    bool Reset = false; // connection reset instead of an answer
    bool Http500 = false; // HTTP 500 with a SOAP fault
    bool Malformado = false; // HTTP 200 with a body that is not XML
    bool Vazio = false; // HTTP 200 with an empty body
    bool Html = false; // HTTP 200 with an HTML page (text/html), as a proxy or a broken server answers
    bool Binario = false; // HTTP 200 with 64 kB of bytes that are not text, terminal escapes among them
    bool Gigante = false; // HTTP 200 with 40 MB, beyond any answer the program accepts
    QString Redirecionar; // HTTP 307 to this address
    int EmProcessamento = 0; // answers 105 to this many receipt queries before 104
    int Denegar = 0; // 301 or 302: authorizations are denied
    int Paralisado = 0; // 108 or 109: every service answers that
    bool ConsumoIndevido = false; // every service answers 656
    int PrazoCancelamentoHoras = 24;

    void LerArgumentos(const QStringList& aArgs);
    void LerArquivo(const QString& aArquivo);
};

// The simulator: an HTTPS server on loopback that requires a client certificate and implements the six
// NF-e 4.00 services of one state's authority. Requests are validated against the official schemas and
// their signatures checked; answers carry the standard's codes; state survives restarts.
class TSimuladorSefaz : public QObject
{
public:
    struct TOpcoes
    {
        QString Pasta;
        quint16 Porta = 0;
        QString UF = QStringLiteral("SP");
        // 'H' homologation (default) or 'P'.
        QChar Ambiente = QLatin1Char('H');
        QString PastaSchemas;
        // Password of the client PFX files written to the folder on the first start.
        QString Senha = QStringLiteral("1234");
        // Extra trusted authorities of the client certificates (the folder's test CA always is).
        QStringList CAsClientes;
        TFalhasSimulador Falhas;
    };

    explicit TSimuladorSefaz(const TOpcoes& aOpcoes, QObject* aPai = nullptr);
    ~TSimuladorSefaz() override;

    // Creates certificates on the first start, loads the state, listens and writes "servicos.ini" (an
    // address table of the simulator) and "endereco.txt". Raises std::runtime_error on failure.
    void Iniciar();
    QString Endereco() const;
    quint16 Porta() const;

    // Answers one SOAP request (public for the tests of the simulator itself).
    QByteArray Processar(const QByteArray& aCorpo, const QString& aCNPJCliente, QString& aRaiz);

private:
    struct TConexao;
    void NovaConexao();
    void Ler(QSslSocket* aSocket);
    void Responder(QSslSocket* aSocket,
        int aStatus,
        const QByteArray& aCorpo,
        bool aFechar,
        const QByteArray& aTipo = "application/soap+xml; charset=utf-8",
        const QByteArray& aCabecalhos = QByteArray());
    TFalhasSimulador Falhas() const;

    QString StatusServico(const QString& aReq);
    QString Autorizacao(const QString& aReq, const QString& aCNPJCliente, const QString& aXmlReq);
    QString RetAutorizacao(const QString& aReq);
    QString ConsultaProtocolo(const QString& aReq);
    QString Inutilizacao(const QString& aReq, const QString& aCNPJCliente, const QString& aXmlReq);
    QString RecepcaoEvento(const QString& aReq, const QString& aCNPJCliente, const QString& aXmlReq);

    TOpcoes fOpcoes;
    int fCUF = 35;
    QSslServer fServidor;
    std::unique_ptr<TEstadoSimulador> fEstado;
    std::unique_ptr<TDFeSSL> fVerificador;
    TFalhasSimulador fFalhasAtuais;
    // Authority of the request being answered, by its address: empty for the state's own, "SVC-AN" or
    // "SVC-RS" for the contingency authorities (same documents, their own rules; the faults that stop the
    // state's service do not stop them).
    QString fAutorizadora;
};
