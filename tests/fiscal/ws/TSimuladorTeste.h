#pragma once

#include "fiscal/TFiscalNFe.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// One simulator process for the test binary, started on a free loopback port in a temporary folder.
class TSimuladorTeste
{
public:
    static TSimuladorTeste& Instancia();

    QString Pasta() const { return fPasta.path(); }
    QString Endereco() const { return fEndereco; }
    // Steers the simulator (controle.ini, read on each request); empty text removes every fault.
    void Controle(const QString& aIni);
    void Reiniciar();

    static QString PastaSchemas();
    // A component configured for the simulator: state RJ, homologation, certificate of EMPRESA TESTE.
    static void Configurar(TFiscalNFe& aNFe, const QString& aPfx = QStringLiteral("empresa-teste.pfx"));
    // A valid NF-e of EMPRESA TESTE LTDA (RJ) with that number, added to the component's list.
    static NotaFiscal& NovaNota(TFiscalNFe& aNFe, int aNumero, int aCodigo = 0);

    ~TSimuladorTeste();

private:
    TSimuladorTeste();
    void Iniciar();
    QTemporaryDir fPasta;
    std::unique_ptr<QProcess> fProcesso;
    QString fEndereco;
};
