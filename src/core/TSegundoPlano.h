#pragma once

#include "EErro.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <thread>

// Work that waits on the network, kept off the window's thread: aTrabalho runs in a worker thread, and
// aRetorno gets its result (or the error's text, with a default result) in the application's thread through
// the event loop. Nothing is delivered once aContexto is gone. aTrabalho must not touch the database or any
// window: those belong to the application's thread.
template <typename T>
void EmSegundoPlano(
    QObject* aContexto, std::function<T()> aTrabalho, std::function<void(const T&, const QString&)> aRetorno)
{
    QPointer<QObject> contexto(aContexto);
    std::thread([contexto, aTrabalho = std::move(aTrabalho), aRetorno = std::move(aRetorno)]() mutable {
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
