/*
 * Splits a SQL script into single statements and runs them in order through the connection. Both
 * doExecInstrucao methods go through doExecutarScript, which splits the whole text before
 * connecting and stops at the first failure. The connection is shared with the caller, so it is
 * closed afterwards only when no transaction is open on it; closing would lose the caller's
 * pending work. Failures come out as EErro with the failing statement's text added.
 */
#include "TExecDDLScript.h"

#include "core/EErro.h"

#include <QRegularExpression>

QStringList TExecDDLScript::doDividirScript(const QString& aScript)
{
    static const QRegularExpression setTerm(
        QStringLiteral("^\\s*SET\\s+TERM\\s+(\\S+)\\s*$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression commit(
        QStringLiteral("^\\s*COMMIT(\\s+WORK)?\\s*$"), QRegularExpression::CaseInsensitiveOption);
    QStringList instrucoes;
    QString terminador = QStringLiteral(";");
    QString atual;
    const int n = aScript.size();
    int i = 0;
    // Ends the statement gathered so far. Blank text is dropped, so ";;" adds nothing; the text
    // "SET TERM ^" makes "^" the terminator and adds no statement.
    auto fechar = [&] {
        const QString texto = atual.trimmed();
        atual.clear();
        if (texto.isEmpty())
            return;
        const auto m = setTerm.match(texto);
        if (m.hasMatch()) {
            // "SET TERM ^ ;" is itself ended by the old terminator; the new one is the first token.
            terminador = m.captured(1);
            return;
        }
        if (commit.match(texto).hasMatch())
            return;
        instrucoes << texto;
    };
    while (i < n) {
        const QChar c = aScript.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            int j = i + 1;
            while (j < n) {
                if (aScript.at(j) == c) {
                    // A doubled quote stays inside the text: in 'a''b;c' the scan skips both
                    // middle quotes, so the semicolon does not split.
                    if (j + 1 < n && aScript.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            atual += aScript.mid(i, j - i + 1);
            i = j + 1;
        } else if (c == QLatin1Char('-') && i + 1 < n && aScript.at(i + 1) == QLatin1Char('-')) {
            // The line break itself is kept, so the words on either side of the comment stay
            // apart.
            int j = aScript.indexOf(QLatin1Char('\n'), i);
            i = j < 0 ? n : j;
        } else if (c == QLatin1Char('/') && i + 1 < n && aScript.at(i + 1) == QLatin1Char('*')) {
            int j = aScript.indexOf(QLatin1String("*/"), i + 2);
            i = j < 0 ? n : j + 2;
        } else if (aScript.mid(i, terminador.size()) == terminador) {
            // "SET TERM ^ ;" written while ";" is the terminator: the statement is "SET TERM ^".
            fechar();
            i += terminador.size();
        } else {
            atual += c;
            ++i;
        }
    }
    // The last statement may lack a terminator.
    fechar();
    return instrucoes;
}

// The line breaks matter: without them a "--" comment would swallow the rest of the script.
QString TExecDDLScript::doPreparaScritpSQL(const QStringList& aLinhas) { return aLinhas.join(QStringLiteral("\r\n")); }

void TExecDDLScript::doExecutarScript(const QString& aScript)
{
    const QStringList instrucoes = doDividirScript(aScript);
    fConexao->Conectar();
    for (const QString& instrucao : instrucoes) {
        try {
            fConexao->ExecuteSQLDireto(instrucao);
        } catch (const std::exception& e) {
            throw EErro(MensagemDe(e) + QStringLiteral("\r\n") + instrucao);
        }
    }
}

void TExecDDLScript::doExecInstrucaoDireta(const QString& aSql, bool aFecharConexao)
{
    try {
        doExecutarScript(aSql);
        if (aFecharConexao && !fConexao->isTransacaoAberta())
            fConexao->Desconectar();
    } catch (const std::exception& e) {
        // On failure the connection closes even when aFecharConexao is false, unless a transaction
        // is open.
        if (!fConexao->isTransacaoAberta())
            fConexao->Desconectar();
        throw EErro(QStringLiteral("Erro [EXECUTAR SQL]: ") + MensagemDe(e) + QStringLiteral("\r\n") + aSql.left(2000));
    }
}

void TExecDDLScript::doExecInstrucao(const QStringList& aLinhas)
{
    try {
        doExecutarScript(doPreparaScritpSQL(aLinhas));
        if (!fConexao->isTransacaoAberta())
            fConexao->Desconectar();
    } catch (const std::exception& e) {
        if (!fConexao->isTransacaoAberta())
            fConexao->Desconectar();
        throw EErro(QStringLiteral("Erro [EXECUTAR SQL]: ") + MensagemDe(e));
    }
}
