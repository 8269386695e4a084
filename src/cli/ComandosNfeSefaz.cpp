// The NF-e's road to the tax authority from the command line, for the emitter in use (--emitente ID, else
// the default one) with its certificate and settings from the database: "nfe autorizar", "nfe consultar",
// "nfe cancelar", "nfe cce", "nfe inutilizar". The same routines the windows call; each prints the NF-e's
// status letter, cStat and xMotivo (and the dialog the window would show, on stderr) and exits 0 only when
// the action did what was asked (1: the authority refused or the outcome is still unknown; 2: any other
// failure). The PFX password or token PIN comes from NOTIVO_CERT_SENHA when the emitter row holds none.
// "nfe status" asks whether the authority is up; "nfe contingencia" shows, enters or leaves the emission by
// the contingency authority (SVC-AN / SVC-RS) that the windows offer when the state's authority is down.

#ifdef NOTIVO_COM_NFE

#include "TComandoCli.h"
#include "core/EErro.h"
#include "data/TdmDados.h"
#include "nfe/TServiceNfe.h"
#include "nfe/TdmNFe.h"

#include <QDate>
#include <QTextStream>
#include <algorithm>
#include <functional>

// Named after the file, so that the command files can share a translation unit (unity build).
namespace ComandosNfeSefaz {

const QStringList OPCOES_COM_VALOR = { QStringLiteral("--serie"), QStringLiteral("--emitente"),
    QStringLiteral("--justificativa"), QStringLiteral("--correcao"), QStringLiteral("--inicial"),
    QStringLiteral("--final"), QStringLiteral("--ano"), QStringLiteral("--cliente") };

const char* const kUsoContingencia = "nfe contingencia [--entrar --justificativa TEXTO | --sair] [--emitente ID]";

// Dialogs and status steps go to stderr, as the window would show them.
class TInterfaceConsole : public iNfeInterface
{
public:
    void doMostrarStatus(const QString&, const QString& aTexto) override
    {
        if (aTexto != fUltimo)
            QTextStream(stderr) << aTexto << Qt::endl;
        fUltimo = aTexto;
    }
    void doFecharStatus() override { fUltimo.clear(); }
    void doMensagem(TTipoAvisoNfe, const QString& aTitulo, const QString& aTexto) override
    {
        QTextStream(stderr) << "[" << aTitulo << "]\n"
                            << QString(aTexto).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << Qt::endl;
    }

    // No one to ask: the offer is printed with the command that accepts it.
    bool doPergunta(const QString& aTitulo, const QString& aTexto, QString* aJustificativa) override
    {
        QTextStream(stderr) << "[" << aTitulo << "]\n"
                            << QString(aTexto).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << "\n"
                            << (aJustificativa ? QStringLiteral("Para aceitar: notivo-cli nfe contingencia --entrar "
                                                                "--justificativa TEXTO")
                                               : QStringLiteral("Para aceitar: notivo-cli nfe contingencia --sair"))
                            << Qt::endl;
        return false;
    }

private:
    QString fUltimo;
};

struct TSessaoNfe
{
    explicit TSessaoNfe(const QStringList& aArgs)
    {
        TComandoCli::AlertasNoConsole();
        dados.doCarregaEmissores();
        dados.fIdEmpresaEmissora = TComandoCli::Emissor(aArgs, dados);
        dm.SenhaCertificadoPadrao = qEnvironmentVariable("NOTIVO_CERT_SENHA");
        dm.cdsEmissor.Close();
        dm.doCarregaEmissor();
        ambiente = dm.cdsEmissor.FieldByName(QStringLiteral("WS_TIPO_AMBIENTE")).AsString().trimmed().toUpper()
                == QLatin1String("P")
            ? QStringLiteral("P")
            : QStringLiteral("H");
    }
    TdmDados dados;
    TInterfaceConsole console;
    TdmNFe dm { &console };
    QString ambiente;
};

QString Texto(const QStringList& aArgs, const QString& aNome)
{
    const QString v = TComandoCli::Opcao(aArgs, aNome).trimmed();
    if (v.isEmpty())
        throw EErro(QStringLiteral("Informe ") + aNome);
    return v;
}

int Numero(const QStringList& aArgs, const QString& aUso)
{
    const QStringList pos = TComandoCli::Posicionais(aArgs, OPCOES_COM_VALOR);
    bool ok = false;
    const int n = pos.size() == 1 ? pos.first().toInt(&ok) : 0;
    if (!ok || n <= 0)
        throw EErro(QStringLiteral("uso: notivo-cli ") + aUso);
    return n;
}

int Resultado(const TResultadoNfe& r)
{
    QTextStream out(stdout);
    if (!r.Situacao.isEmpty())
        out << "Situacao: " << r.Situacao << "\n";
    out << "cStat: " << r.CStat << "\n"
        << "xMotivo: " << r.XMotivo << "\n";
    if (!r.Protocolo.isEmpty())
        out << "Protocolo: " << r.Protocolo << "\n";
    if (!r.Chave.isEmpty())
        out << "Chave: " << r.Chave << "\n";
    return r.Sucesso ? 0 : 1;
}

// An action the authority refused (or that the workflow refused before sending, with the authority's code):
// the reason on stderr, the answer on stdout, exit 1. A failure after the authority accepted (aAceitos), or
// one without an answer at all, goes on to main: exit 2.
int Executar(TSessaoNfe& aSessao, const std::function<void()>& aAcao, std::initializer_list<int> aAceitos)
{
    try {
        aAcao();
    } catch (const EAbort&) {
        throw;
    } catch (const EErro& e) {
        const TResultadoNfe& r = aSessao.dm.Resultado();
        if (r.CStat == 0 || std::find(aAceitos.begin(), aAceitos.end(), r.CStat) != aAceitos.end())
            throw;
        QTextStream(stderr) << QString(e.Mensagem()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << Qt::endl;
        Resultado(r);
        return 1;
    }
    return Resultado(aSessao.dm.Resultado());
}

QString ClienteDaNfe(int aNumero, int aSerie, const QString& aAmbiente)
{
    TClientDataSet cds;
    TServiceNfe::doConsultarNfe(aNumero, aSerie, cds, aAmbiente);
    if (cds.IsEmpty())
        throw EErro(QStringLiteral("NF-e %1 série %2 não encontrada !").arg(aNumero).arg(aSerie));
    return cds.FieldByName(QStringLiteral("ID_PESSOA")).AsString();
}

int Autorizar(const QStringList& aArgs)
{
    const int numero = Numero(aArgs, QStringLiteral("nfe autorizar NUMERO --serie S [--emitente ID]"));
    const int serie = TComandoCli::OpcaoInteira(aArgs, QStringLiteral("--serie"));
    TSessaoNfe s(aArgs);
    s.dm.doPreparaAutorizaNFe(numero, serie, s.ambiente, ClienteDaNfe(numero, serie, s.ambiente));
    return Resultado(s.dm.Resultado());
}

int Consultar(const QStringList& aArgs)
{
    const int numero = Numero(aArgs, QStringLiteral("nfe consultar NUMERO --serie S [--emitente ID]"));
    const int serie = TComandoCli::OpcaoInteira(aArgs, QStringLiteral("--serie"));
    TSessaoNfe s(aArgs);
    TClientDataSet cds;
    TServiceNfe::doConsultarNfe(numero, serie, cds, s.ambiente);
    if (cds.IsEmpty())
        throw EErro(QStringLiteral("NF-e %1 série %2 não encontrada !").arg(numero).arg(serie));
    const QString situacao = cds.FieldByName(QStringLiteral("SITUACAO")).AsString();
    if (situacao == QLatin1String("A"))
        throw EErro(QStringLiteral("A NF-e está em DIGITAÇÃO: ainda não foi enviada."));
    if (situacao == QLatin1String("E") || situacao == QLatin1String("C") || situacao == QLatin1String("D")) {
        // Processed: information only.
        s.dm.doConsultaStatusNFe(cds.FieldByName(QStringLiteral("CHAVE_ACESSO")).AsString());
        TResultadoNfe r = s.dm.Resultado();
        r.Situacao = situacao;
        return Resultado(r);
    }
    s.dm.doConsultaNFeTimeout(numero, serie, s.ambiente);
    return Resultado(s.dm.Resultado());
}

int Cancelar(const QStringList& aArgs)
{
    const int numero = Numero(aArgs, QStringLiteral("nfe cancelar NUMERO --serie S --justificativa TEXTO"));
    const int serie = TComandoCli::OpcaoInteira(aArgs, QStringLiteral("--serie"));
    const QString justificativa = Texto(aArgs, QStringLiteral("--justificativa"));
    TSessaoNfe s(aArgs);
    return Executar(
        s, [&] { s.dm.doAutorizarCancelamento(numero, serie, s.ambiente, justificativa); }, { 135, 151, 155 });
}

int CartaCorrecao(const QStringList& aArgs)
{
    const int numero = Numero(aArgs, QStringLiteral("nfe cce NUMERO --serie S --correcao TEXTO"));
    const int serie = TComandoCli::OpcaoInteira(aArgs, QStringLiteral("--serie"));
    const QString correcao = Texto(aArgs, QStringLiteral("--correcao"));
    TSessaoNfe s(aArgs);
    return Executar(s, [&] { s.dm.doAutorizarCartaCorrecao(numero, serie, s.ambiente, correcao); }, { 135 });
}

int Inutilizar(const QStringList& aArgs)
{
    const int serie = TComandoCli::OpcaoInteira(aArgs, QStringLiteral("--serie"));
    const int inicial = TComandoCli::OpcaoInteira(aArgs, QStringLiteral("--inicial"));
    const int final_ = TComandoCli::OpcaoInteira(aArgs, QStringLiteral("--final"));
    const QString justificativa = Texto(aArgs, QStringLiteral("--justificativa"));
    const int ano = TComandoCli::TemOpcao(aArgs, QStringLiteral("--ano"))
        ? TComandoCli::OpcaoInteira(aArgs, QStringLiteral("--ano"))
        : QDate::currentDate().year();
    TSessaoNfe s(aArgs);
    return Executar(
        s, [&] { s.dm.doAutorizarInutilizacao(serie, ano, justificativa, s.ambiente, final_, inicial); }, { 102 });
}

int StatusSefaz(const QStringList& aArgs)
{
    TSessaoNfe s(aArgs);
    s.dm.doConsultaStatusSEFAZ();
    return Resultado(s.dm.Resultado());
}

int Contingencia(const QStringList& aArgs)
{
    const bool entrar = TComandoCli::TemOpcao(aArgs, QStringLiteral("--entrar"));
    const bool sair = TComandoCli::TemOpcao(aArgs, QStringLiteral("--sair"));
    if (entrar && sair)
        throw EErro(QStringLiteral("uso: notivo-cli ") + QLatin1String(kUsoContingencia));
    TSessaoNfe s(aArgs);
    if (entrar)
        s.dm.doEntrarContingencia(Texto(aArgs, QStringLiteral("--justificativa")));
    else if (sair)
        s.dm.doSairContingencia();
    const TContingenciaNfe c = TContingenciaNfe::doLer(s.dados.fIdEmpresaEmissora);
    QTextStream out(stdout);
    if (!c.Ativa()) {
        out << "Contingencia: nenhuma (emissao normal)\n";
        return 0;
    }
    out << "Contingencia: " << c.NomeAutorizadora() << "\n"
        << "tpEmis: " << CodigoDe(c.Forma) << "\n"
        << "dhCont: " << c.DhCont.toString(Qt::ISODate) << "\n"
        << "xJust: " << c.XJust << "\n";
    return 0;
}

// A failure of the routine (its message names the step): exit 2, as every other failure of the program.
const TRegistroComando r1(QStringLiteral("nfe autorizar"),
    QStringLiteral("NUMERO --serie S [--emitente ID]: assina e envia a NF-e em digitação (ou consulta a de "
                   "resultado desconhecido)"),
    Autorizar);
const TRegistroComando r2(QStringLiteral("nfe consultar"),
    QStringLiteral("NUMERO --serie S [--emitente ID]: consulta a NF-e na SEFAZ e acerta sua situação"),
    Consultar);
const TRegistroComando r3(QStringLiteral("nfe cancelar"),
    QStringLiteral("NUMERO --serie S --justificativa TEXTO [--emitente ID]: cancela a NF-e autorizada"),
    Cancelar);
const TRegistroComando r4(QStringLiteral("nfe cce"),
    QStringLiteral("NUMERO --serie S --correcao TEXTO [--emitente ID]: carta de correção"),
    CartaCorrecao);
const TRegistroComando r5(QStringLiteral("nfe inutilizar"),
    QStringLiteral("--serie S --inicial N --final N --justificativa TEXTO [--ano AAAA] [--emitente ID]: "
                   "inutiliza a faixa de números"),
    Inutilizar);
const TRegistroComando r6(QStringLiteral("nfe status"),
    QStringLiteral("[--emitente ID]: status do serviço da SEFAZ do emissor (em contingência, o da própria UF)"),
    StatusSefaz);
const TRegistroComando r7(QStringLiteral("nfe contingencia"),
    QStringLiteral("[--entrar --justificativa TEXTO | --sair] [--emitente ID]: mostra, ativa ou encerra a emissão "
                   "pela SEFAZ virtual de contingência (SVC-AN / SVC-RS) da UF do emissor"),
    Contingencia);

} // namespace ComandosNfeSefaz

#endif
