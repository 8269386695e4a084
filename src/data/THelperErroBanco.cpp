#include "THelperErroBanco.h"

#include "core/THelperLog.h"

#include <QRegularExpression>
#include <QStringList>

namespace {
bool contem(const QString& aTexto, std::initializer_list<const char*> aTrechos)
{
    for (const char* t : aTrechos)
        if (aTexto.contains(QLatin1String(t), Qt::CaseInsensitive))
            return true;
    return false;
}

QString capturar(const QString& aTexto, const QString& aExpressao)
{
    const QRegularExpressionMatch m
        = QRegularExpression(aExpressao, QRegularExpression::CaseInsensitiveOption).match(aTexto);
    return m.hasMatch() ? m.captured(1) : QString();
}
} // namespace

QString THelperErroBanco::doTraduz(const QString& aErro)
{
    const QString& e = aErro;
    // embedded Firebird: another program (the desktop program, an ERP running the command line) has the
    // database file open in its own process
    if (contem(e, { "already opened with engine instance", "incompatible with current" }))
        return QStringLiteral(
            "O banco de dados está em uso por outro programa neste computador (o Firebird embutido abre o arquivo "
            "para um programa de cada vez). Para usar o banco em vários programas ao mesmo tempo, instale um "
            "servidor Firebird compartilhado e aponte Servidor/Porta para ele (README, \"Command line\").");
    if (contem(e,
            { "No space left on device", "database or disk is full", "Disk full", "disk is full",
                "could not extend file", "The table is full" }))
        return QStringLiteral(
            "O disco do banco de dados está cheio: libere espaço e tente de novo (nada foi gravado).");
    if (contem(e,
            { "violation of PRIMARY or UNIQUE KEY", "attempt to store duplicate value", "duplicate key value",
                "UNIQUE constraint failed", "Duplicate entry", "Violation of UNIQUE KEY", "Violation of PRIMARY KEY" }))
        return QStringLiteral("Já existe um registro com o mesmo código ou a mesma chave: nada foi gravado.");
    if (contem(e,
            { "violation of FOREIGN KEY", "violates foreign key constraint", "FOREIGN KEY constraint failed",
                "a foreign key constraint fails", "conflicted with the REFERENCE constraint" }))
        return QStringLiteral(
            "O registro está em uso em outro cadastro ou em notas fiscais e não pode ser excluído nem ter o código "
            "alterado.");
    if (contem(e,
            { "string right truncation", "value too long for type", "Data too long for column",
                "String or binary data would be truncated" })) {
        QString maximo = capturar(e, QStringLiteral("expected length (\\d+)"));
        if (maximo.isEmpty())
            maximo = capturar(e, QStringLiteral("expected (\\d+)"));
        if (maximo.isEmpty())
            maximo = capturar(e, QStringLiteral("varying\\((\\d+)\\)"));
        return maximo.isEmpty()
            ? QStringLiteral("Um dos textos é maior do que o banco de dados aceita: encurte-o e grave de novo.")
            : QStringLiteral("Um dos textos passa de %1 caracteres, o máximo que o banco de dados aceita nesse campo: "
                             "encurte-o e grave de novo.")
                  .arg(maximo);
    }
    if (contem(e, { "numeric overflow", "out of range", "numeric value is out of range" }))
        return QStringLiteral("Um dos valores numéricos é grande demais para o banco de dados.");
    if (contem(e, { "NOT NULL constraint failed", "violates not-null constraint", "*** null ***", "cannot be null" })) {
        QString coluna = capturar(e, QStringLiteral("column \"?([A-Za-z0-9_.]+)\"?"));
        if (coluna.isEmpty())
            coluna = capturar(e, QStringLiteral("failed: ([A-Za-z0-9_.]+)"));
        return coluna.isEmpty() ? QStringLiteral("Um campo obrigatório ficou vazio.")
                                : QStringLiteral("O campo %1 é obrigatório e ficou vazio.").arg(coluna.toUpper());
    }
    if (contem(e,
            { "lock conflict", "deadlock", "database is locked", "could not serialize",
                "update conflicts with concurrent update" }))
        return QStringLiteral("O registro está sendo alterado em outro computador: tente de novo em instantes.");
    if (contem(e,
            { "Your user name and password are not defined", "password authentication failed", "Access denied for user",
                "Login failed for user", "no password supplied" }))
        return QStringLiteral("O banco de dados recusou o usuário ou a senha: confira-os em Configurações.");
    if (contem(e,
            { "I/O error", "No such file or directory", "unable to open database file",
                "Unable to complete network request", "could not connect to server", "Connection refused",
                "connection to server", "server closed the connection", "Error reading data from the connection",
                "unavailable database", "is not a valid database", "file is not a database", "Can't connect to",
                "Lost connection", "does not exist" })
        && !contem(e, { "relation", "column", "Table unknown", "function" }))
        return QStringLiteral(
            "Não foi possível abrir o banco de dados: o arquivo ou o servidor não foi encontrado ou não responde. "
            "Confira o caminho do banco, o servidor e a porta em Configurações.");
    if (contem(e,
            { "Table unknown", "Column unknown", "no such table", "no such column", "relation", "Unknown column",
                "doesn't exist", "Invalid object name", "Invalid column name" }))
        return QStringLiteral(
            "O banco de dados não tem uma tabela ou coluna que o programa usa: rode as atualizações do banco "
            "(Configurações > ATUALIZAÇÕES).");
    return QString();
}

QString THelperErroBanco::doMensagem(const QString& aPasso, const QString& aErro)
{
    const QString traducao = doTraduz(aErro);
    if (traducao.isEmpty())
        return QLatin1Char('[') + aPasso + QStringLiteral("] ") + aErro;
    doRegistra(QLatin1Char('[') + aPasso + QStringLiteral("] ") + aErro);
    return QLatin1Char('[') + aPasso + QStringLiteral("] ") + traducao;
}

void THelperErroBanco::doRegistra(const QString& aTexto)
{
    try {
        THelperLog::doGravaLog(QStringLiteral("Erros.txt"), QStringLiteral("erros"), true, aTexto);
    } catch (...) {
        // A log that cannot be written never stands between the user and the message.
    }
}
