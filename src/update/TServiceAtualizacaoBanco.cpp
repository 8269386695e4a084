#include "TServiceAtualizacaoBanco.h"

#include "TSistemaAtualizacao.h"
#include "core/EErro.h"
#include "data/TClientDataSet.h"
#include "data/TFactoryExecDDL.h"
#include "data/TServiceGeral.h"
#include "data/TServiceLogAtualizacao.h"
#include "data/TdmDados.h"

#include <QRegularExpression>

namespace {
// Tables, columns and other objects that the script lines create.
QStringList nomesCriados(const QStringList& aLinhas)
{
    static const QRegularExpression criar(
        QStringLiteral(
            "\\bCREATE\\s+(?:OR\\s+ALTER\\s+|GLOBAL\\s+TEMPORARY\\s+|UNIQUE\\s+|DESC(?:ENDING)?\\s+|ASC(?:ENDING)?\\s+)"
            "*"
            "(?:TABLE|VIEW|PROCEDURE|FUNCTION|GENERATOR|SEQUENCE|DOMAIN|INDEX|TRIGGER|EXCEPTION)\\s+\"?(\\w+)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression coluna(
        QStringLiteral("\\bALTER\\s+TABLE\\s+\"?\\w+\"?\\s+ADD\\s+(?:COLUMN\\s+)?\"?(\\w+)"),
        QRegularExpression::CaseInsensitiveOption);
    const QString texto = aLinhas.join(QLatin1Char('\n'));
    QStringList nomes;
    for (const QRegularExpression* r : { &criar, &coluna }) {
        auto it = r->globalMatch(texto);
        while (it.hasNext())
            nomes << it.next().captured(1).toUpper();
    }
    return nomes;
}
} // namespace

bool TServiceAtualizacaoBanco::IsDDLTransacional(TTipoBanco aTipo) { return aTipo != tbMySQL; }

void TServiceAtualizacaoBanco::doExecutarVersao(const QStringList& aLinhas, const QString& aVersao)
{
    doExecutarVersao(TdmDados::Conexao(), aLinhas, aVersao);
}

void TServiceAtualizacaoBanco::doExecutarVersao(
    iConexaoPtr aConexao, const QStringList& aLinhas, const QString& aVersao)
{
    try {
        if (!TServiceLogAtualizacao::IsTabelaExiste(QStringLiteral("TB_LOG_VERSAO")))
            TServiceLogAtualizacao::doCriaTabelaLog();
        bool temInstrucao = false;
        for (const QString& l : aLinhas)
            temInstrucao = temInstrucao || !l.trimmed().isEmpty();
        const bool transacao
            = temInstrucao && IsDDLTransacional(aConexao->TipoBanco()) && !aConexao->isTransacaoAberta();
        if (transacao)
            aConexao->AbrirTransacao();
        try {
            if (temInstrucao)
                TFactoryExecDDL::New(aConexao)->doExecInstrucao(aLinhas);
            if (!TServiceLogAtualizacao::IsVersaoExiste(aVersao))
                TServiceLogAtualizacao::doInsert(aVersao);
            if (transacao)
                aConexao->FecharTransacao();
        } catch (const std::exception& e) {
            if (transacao && aConexao->isTransacaoAberta())
                aConexao->CancelarTransacao();
            // Firebird carries out DDL at commit: a version that creates a table or column and then uses it
            // cannot run as one transaction. Such a version (its error names an object it creates) runs
            // again statement by statement, each committed on its own.
            const QString erro = MensagemDe(e).toUpper();
            bool usaProprio = false;
            for (const QString& n : nomesCriados(aLinhas))
                usaProprio = usaProprio || erro.contains(n);
            if (!transacao || aConexao->TipoBanco() != tbFirebird || !usaProprio)
                throw;
            TFactoryExecDDL::New(aConexao)->doExecInstrucao(aLinhas);
            if (!TServiceLogAtualizacao::IsVersaoExiste(aVersao))
                TServiceLogAtualizacao::doInsert(aVersao);
        }
    } catch (const std::exception& e) {
        throw EErro(QStringLiteral("[Erro ao Executar Instrução SQL] ") + MensagemDe(e));
    }
}

QString TServiceAtualizacaoBanco::doVersaoBanco()
{
    if (!TServiceLogAtualizacao::IsTabelaExiste(QStringLiteral("TB_LOG_VERSAO")))
        return QString();
    TClientDataSet cds;
    TServiceGeral::doOpenConsulta(QStringLiteral("SELECT VERSAO FROM TB_LOG_VERSAO"), cds);
    QString maior;
    for (cds.First(); !cds.Eof(); cds.Next()) {
        const QString v = cds.FieldByName(QStringLiteral("VERSAO")).AsString().trimmed();
        if (!v.isEmpty() && (maior.isEmpty() || TSistemaAtualizacao::VersaoOnlineEhMaior(maior, v)))
            maior = v;
    }
    return maior;
}
