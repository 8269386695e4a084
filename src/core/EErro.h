#pragma once

#include <QString>
#include <stdexcept>

// The program's error: carries the Portuguese text shown to the user. A layer that catches one
// raises a new EErro whose text starts with its bracketed step name, so the text shows the chain.
class EErro : public std::runtime_error
{
public:
    explicit EErro(const QString& aMensagem)
        : std::runtime_error(aMensagem.toStdString())
        , fMensagem(aMensagem)
    {
    }
    const QString& Mensagem() const noexcept { return fMensagem; }

private:
    QString fMensagem;
};

// The silent abort: the action stops and the window's error handling shows nothing.
class EAbort : public EErro
{
public:
    EAbort()
        : EErro(QStringLiteral("Operation aborted"))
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
