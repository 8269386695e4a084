#pragma once

#include "EErro.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The workers started by EmSegundoPlano and not yet ended. A program waits for them (AguardarSegundoPlano)
// before its statics go away, so no worker outlives the settings cache or the HTTP client it is using.
struct TSegundoPlanoAtivos
{
    std::mutex Trava;
    std::condition_variable Fim;
    int Ativos = 0;
    static TSegundoPlanoAtivos& Instancia()
    {
        // never destroyed: a late worker may still reach it while the program's statics go
        static auto* instancia = new TSegundoPlanoAtivos;
        return *instancia;
    }
};

// Waits at most aMs for every background worker to end; true when none is left.
inline bool AguardarSegundoPlano(int aMs)
{
    auto& a = TSegundoPlanoAtivos::Instancia();
    std::unique_lock trava(a.Trava);
    return a.Fim.wait_for(trava, std::chrono::milliseconds(aMs), [&] { return a.Ativos == 0; });
}

// Work that waits on the network, kept off the window's thread: aTrabalho runs in a worker thread, and
// aRetorno gets its result (or the error's text, with a default result) in the application's thread through
// the event loop. Nothing is delivered once aContexto is gone. aTrabalho must not touch the database or any
// window: those belong to the application's thread.
template <typename T>
void EmSegundoPlano(
    QObject* aContexto, std::function<T()> aTrabalho, std::function<void(const T&, const QString&)> aRetorno)
{
    QPointer<QObject> contexto(aContexto);
    {
        auto& a = TSegundoPlanoAtivos::Instancia();
        std::lock_guard trava(a.Trava);
        ++a.Ativos;
    }
    std::thread([contexto, aTrabalho = std::move(aTrabalho), aRetorno = std::move(aRetorno)]() mutable {
        struct TAoTerminar
        {
            ~TAoTerminar()
            {
                auto& a = TSegundoPlanoAtivos::Instancia();
                std::lock_guard trava(a.Trava);
                --a.Ativos;
                a.Fim.notify_all();
            }
        } aoTerminar;
        T resultado {};
        QString erro;
        try {
            resultado = aTrabalho();
        } catch (const std::exception& e) {
            erro = MensagemDe(e);
            if (erro.isEmpty())
                erro = QStringLiteral("falha desconhecida");
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [contexto, aRetorno = std::move(aRetorno), resultado = std::move(resultado), erro] {
                if (contexto)
                    aRetorno(resultado, erro);
            },
            Qt::QueuedConnection);
    }).detach();
}
