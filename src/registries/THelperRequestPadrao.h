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
    QString CRT;
};

// Requests to the maker's REST API (base address PARAMETROS/REST_API_BASE).
class THelperRequestPadrao
{
public:
    // GET /cnpj/find/{cnpj}/{completa}/0; every failure is raised as "[ERRO AO CONSULTAR EMPRESA] \r\n" + text.
    static TDadosEmpresa RequestCnpjApi(const QString& aCnpj, bool aAtualizado);
    // Reads the answer body ({"result": {...}}).
    static TDadosEmpresa doLerRespostaCnpj(const QByteArray& aCorpo);
};
