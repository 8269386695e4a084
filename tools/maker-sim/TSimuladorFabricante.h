#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSslServer>
#include <QString>
#include <QStringList>

class QSslSocket;

// Faults a test can switch on: given on the command line and overridden by the file "controle.ini" of the
// data folder, read again on every request, so one running simulator serves a whole table of cases.
struct TFalhasFabricante
{
    // Only these services get the faults (comma separated: data, cnpj, cclasstrib, smtp, viacep, opencep,
    // ibpt, atualizacao); empty: every service.
    QStringList Servicos;
    int Atraso = 0; // ms before answering (past the client's time-out)
    bool Http500 = false;
    bool Vazio = false; // HTTP 200 with an empty body
    bool Malformado = false; // HTTP 200 with a body that is not JSON (or not CSV)
    bool SemResult = false; // HTTP 200 with a JSON object without "result"
    bool SemTamanho = false; // no Content-Length: the body ends when the connection closes
    // IBPT file: "latin1" (as IBPT publishes it, CRLF), "utf8", "utf16" (an encoding the program refuses),
    // "truncado" (cut in the middle of a line), "layout" (a CSV of another layout).
    QString FormatoIbpt = QStringLiteral("latin1");
    int LinhasIbpt = 20000; // records per state file
    // Update server: this file is served with one byte changed after its SHA-256 was listed (a tampered
    // mirror); "VersaoServidor.ini.sig" is served as the signature of another text, or not at all (404).
    QString PacoteAlterado;
    bool AssinaturaInvalida = false;
    bool SemAssinatura = false;

    void LerArgumentos(const QStringList& aArgs);
    void LerArquivo(const QString& aArquivo);
    bool Aplica(const QString& aServico) const;
};

// The maker's side of the program's online features, on loopback over HTTPS (server certificate from the
// test CA of tools/testcerts, shared with sefaz-sim when both use one folder):
// - REST API under "/system/v1": "/sistema/current-date", "/cnpj/find/{cnpj}/{completa}/{atualizacao}"
//   (a small fixture of companies, or "empresas.json" of the folder), "/tributacao/cclasstrib" (the official
//   table of the reference folder, or "cclasstrib.json" of the folder), "/config/smtp";
// - postal-code services in the form of the public ones: "/ws/{cep}/json/" (primary) and "/v1/{cep}"
//   (fallback), each knowing a few postal codes;
// - update server: "/atualizacao/ibpt/" with one generated IBPT table per state, and the folders
//   "/atualizacao/ospreynf/" and "/atualizacao/global/" served from the data folder, also through
//   "download.php?file=NAME". "VersaoServidor.ini" is written at every start from "VersaoServidor.modelo.ini"
//   ({BASE} replaced by the simulator's address), with the SHA-256 of every package it names and a detached
//   RSA-SHA256 signature "VersaoServidor.ini.sig" made with the maker's test key (fabricante-chave.pem;
//   the public key is fabricante-publica.pem).
class TSimuladorFabricante : public QObject
{
public:
    struct TOpcoes
    {
        QString Pasta;
        quint16 Porta = 0;
        QString Referencia; // the published reference data (codes/ibscbs_reforma)
        QString SenhaCertificados = QStringLiteral("1234");
        TFalhasFabricante Falhas;
        // Mail settings answered by "/config/smtp".
        QString SmtpServidor = QStringLiteral("smtp.fabricante.teste");
        QString SmtpUsuario = QStringLiteral("apikey");
        QString SmtpSenha = QStringLiteral("chave-smtp-de-teste");
        QString SmtpPorta = QStringLiteral("587");
        QString SmtpAutenticacao = QStringLiteral("TLS");
    };

    explicit TSimuladorFabricante(const TOpcoes& aOpcoes, QObject* aPai = nullptr);
    ~TSimuladorFabricante() override;

    // Certificates and update folder on the first start, listens, writes "endereco.txt". Raises
    // std::runtime_error on failure.
    void Iniciar();
    QString Endereco() const;
    quint16 Porta() const;

    struct TResposta
    {
        int Status = 200;
        QByteArray Tipo = "application/json; charset=utf-8";
        QByteArray Corpo;
    };
    // Answers one GET (public for the tests of the simulator itself); aServico gets the service name.
    TResposta Processar(const QString& aCaminho, QString& aServico);

    // The generated IBPT table of a state (public for benchmarks and tests).
    static QByteArray TabelaIbpt(const QString& aUF, int aLinhas, const QString& aFormato);
    // The companies and postal codes the simulator knows.
    static QJsonObject EmpresasPadrao();
    static QJsonObject CepsPrimario();
    static QJsonObject CepsSecundario();

private:
    void NovaConexao();
    void Ler(QSslSocket* aSocket);
    void Enviar(QSslSocket* aSocket, const TResposta& aResposta, const TFalhasFabricante& aFalhas, bool aFechar);
    TFalhasFabricante Falhas() const;
    void PrepararPastaAtualizacao();

    TResposta Json(int aStatus, const QJsonObject& aObjeto) const;
    TResposta RestApi(const QString& aRecurso, QString& aServico);
    TResposta Cep(const QString& aCaminho, QString& aServico);
    TResposta Atualizacao(const QString& aCaminho, const QString& aConsulta, QString& aServico);
    QJsonArray CClassTrib();

    TOpcoes fOpcoes;
    QSslServer fServidor;
    QJsonArray fCClassTrib;
    bool fCClassTribLido = false;
};
