#pragma once

#include "TRetornoWS.h"
#include "TXmlSoap.h"

// The fields every answer of the authority opens with, shared by the services that read them.
struct TRetornoCabecalho
{
    QString versao;
    TpcnTipoAmbiente tpAmb = taHomologacao;
    QString verAplic;
    int cStat = 0;
    QString xMotivo;
    int cUF = 0;

    // The answer's version from aRaiz; the other fields from aDados (the root itself, or its inf group).
    void LerCabecalho(xmlNodePtr aRaiz, xmlNodePtr aDados = nullptr)
    {
        if (!aDados)
            aDados = aRaiz;
        versao = TFiscalXmlReader::Atributo(aRaiz, "versao");
        tpAmb = TRetornoWS::Ambiente(aDados);
        verAplic = TRetornoWS::Texto(aDados, "verAplic");
        cStat = TRetornoWS::Inteiro(aDados, "cStat");
        xMotivo = TXmlSoap::TextoSeguro(TRetornoWS::Texto(aDados, "xMotivo"));
        cUF = TRetornoWS::Inteiro(aDados, "cUF");
    }

    // The environment is kept: it belongs to the request as much as to the answer.
    void LimparCabecalho()
    {
        versao.clear();
        verAplic.clear();
        cStat = 0;
        xMotivo.clear();
        cUF = 0;
    }
};
