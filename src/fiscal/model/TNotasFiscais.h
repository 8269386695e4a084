#pragma once

#include "fiscal/model/NotaFiscal.h"

#include <memory>
#include <vector>

// Ordered list of the NF-e documents held by the fiscal component.
class TNotasFiscais
{
public:
    explicit TNotasFiscais(std::shared_ptr<TNFeConfiguracao> aConfiguracao = nullptr);

    // Configuration shared by the documents of the list.
    TNFeConfiguracao& Configuracao() { return *fConfiguracao; }
    std::shared_ptr<TNFeConfiguracao> ConfiguracaoCompartilhada() const { return fConfiguracao; }

    // New document with the defaults: exit, Brazil in both addresses, "SEM NUMERO", model, version,
    // environment, emission type and DANFE type of the configuration.
    NotaFiscal& Add();
    void Clear() { fItens.clear(); }
    int Count() const { return static_cast<int>(fItens.size()); }
    NotaFiscal& Items(int aIndice) { return *fItens.at(static_cast<size_t>(aIndice)); }
    NotaFiscal& operator[](int aIndice) { return Items(aIndice); }

    void GerarNFe();
    void Validar();
    // True when every document passes; the broken rules stay in each document.
    bool ValidarRegrasdeNegocios();
    // A new document read from an NF-e or nfeProc text; raises EFiscalNFe (the new item is dropped).
    NotaFiscal& LoadFromString(const QString& aXml);
    NotaFiscal& LoadFromFile(const QString& aArquivo);
    bool GravarXML(const QString& aPathArquivo = QString());

private:
    std::shared_ptr<TNFeConfiguracao> fConfiguracao;
    std::vector<std::unique_ptr<NotaFiscal>> fItens;
};
