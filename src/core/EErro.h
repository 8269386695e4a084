#pragma once

#include <QString>
#include <stdexcept>
#include <utility>

// What went wrong, for the code that decides what to do next. Decisions are taken on the kind and its code,
// never on the text: the text is for the user and may quote a peer's answer.
enum class TTipoErro {
    teGeral,
    teCampo, // a value refused; Coluna() names the column it belongs to
    teChaveDuplicada, // a unique key already holds the value
    teTempoEsgotado, // the peer did not answer in time or the connection dropped: the request may have arrived
    teConexaoFalhou, // the connection broke while the request was going out (no answer was read)
    teRespostaHttp, // the peer answered with an HTTP status other than success; Codigo() is the status
    teRespostaInvalida, // an empty, oversized or unreadable answer
    teRespostaAutoridade, // the authority answered without authorizing; Codigo() is its cStat
    teAbortado, // the silent abort: the action stops and nothing is shown
    teInterrompido, // the user asked the command line to stop (SIGINT/SIGTERM)
};

// The program's error: carries the Portuguese text shown to the user, its kind, a code (the cStat of an
// authority answer, the HTTP status, the transport's error number) and, for a refused value, its column.
// A layer that catches one raises it again with its bracketed step name in front (ComPrefixo below), so the
// text shows the chain and the kind survives it.
class EErro : public std::runtime_error
{
public:
    explicit EErro(
        const QString& aMensagem, TTipoErro aTipo = TTipoErro::teGeral, int aCodigo = 0, QString aColuna = QString())
        : std::runtime_error(aMensagem.toStdString())
        , fMensagem(aMensagem)
        , fTipo(aTipo)
        , fCodigo(aCodigo)
        , fColuna(std::move(aColuna))
    {
    }
    const QString& Mensagem() const noexcept { return fMensagem; }
    TTipoErro Tipo() const noexcept { return fTipo; }
    int Codigo() const noexcept { return fCodigo; }
    const QString& Coluna() const noexcept { return fColuna; }

private:
    QString fMensagem;
    TTipoErro fTipo;
    int fCodigo;
    QString fColuna;
};

// The silent abort: the action stops and the window's error handling shows nothing.
class EAbort : public EErro
{
public:
    EAbort()
        : EErro(QStringLiteral("Operation aborted"), TTipoErro::teAbortado)
    {
    }
};

// A statement refused because a unique key (primary or not) already holds its value. Same text as any
// other error; the kind lets the key generator try the next value and the services say which record exists.
class EChaveDuplicada : public EErro
{
public:
    explicit EChaveDuplicada(const QString& aMensagem)
        : EErro(aMensagem, TTipoErro::teChaveDuplicada)
    {
    }
};

// Text of any caught exception, for re-raising with a step prefix.
inline QString MensagemDe(const std::exception& e)
{
    if (auto* erro = dynamic_cast<const EErro*>(&e))
        return erro->Mensagem();
    return QString::fromUtf8(e.what());
}

// The kind of any caught exception (teGeral for one that is not the program's).
inline TTipoErro TipoDe(const std::exception& e)
{
    if (auto* erro = dynamic_cast<const EErro*>(&e))
        return erro->Tipo();
    return TTipoErro::teGeral;
}

// Raises the error again with aPrefixo in front of its text, keeping its kind, code and column (and its
// class where a caller catches it by class: a refused value, a duplicate key).
[[noreturn]] void RelancarComPrefixo(const std::exception& e, const QString& aPrefixo);

// Runs aCorpo; an error it raises goes on with aPrefixo (the step's name) in front of its text. The silent
// abort and the user's interruption pass through untouched: they are not failures of the step.
template <typename F> auto ComPrefixo(const QString& aPrefixo, F&& aCorpo) -> decltype(aCorpo())
{
    try {
        return aCorpo();
    } catch (const std::exception& e) {
        const TTipoErro tipo = TipoDe(e);
        if (tipo == TTipoErro::teAbortado || tipo == TTipoErro::teInterrompido)
            throw;
        RelancarComPrefixo(e, aPrefixo);
    }
}
