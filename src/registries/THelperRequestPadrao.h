#pragma once

#include <QString>

// The company record answered by the maker's REST API.
struct TDadosEmpresa
{
    QString RazaoSocial;
    QString NomeFantasia;
    QString CNPJ;
    QString InscricaoEstadual;
    QString CEP;
    QString Rua;
    QString Numero;
    QString Bairro;
    QString Cidade;
    QString UF;
    QString IBGE;
    QString Complemento;
    QString CRT; // "1" Simples Nacional, "3" regime normal, empty when the answer does not say
};

// The default mail settings offered by the maker ("/config/smtp").
struct TConfigSmtp
{
    QString Servidor;
    QString Usuario;
    QString Senha;
    QString Porta;
    QString Autenticacao; // "SSL", "TLS" or anything else
};

// Requests to the maker's REST API (base address PARAMETROS/REST_API_BASE, path ending in "/system/v1").
class THelperRequestPadrao
{
public:
    // GET /cnpj/find/{cnpj}/{completa}/0 with the CNPJ's letters and digits; every failure is raised as
    // "[ERRO AO CONSULTAR EMPRESA] \r\n" + text.
    static TDadosEmpresa RequestCnpjApi(const QString& aCnpj, bool aAtualizado);
    // Reads the answer body ({"result": {...}}).
    static TDadosEmpresa doLerRespostaCnpj(const QByteArray& aCorpo);

    // GET /config/smtp; the three Base64 members decoded. Failures: "[ERRO AO CONSULTAR:] " + text.
    static TConfigSmtp doRequestSmtp();
    static TConfigSmtp doLerRespostaSmtp(const QByteArray& aCorpo);

    // Time-out of these requests (30000 ms; tests shorten it).
    static inline int fTempoLimiteMs = 30000;
};
