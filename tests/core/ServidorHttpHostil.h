#pragma once

// A loopback HTTP server that misbehaves on purpose, one thread per connection: an endless body, a length
// announced beyond any limit, silence after the request, a trickle of 16 bytes now and then, or a normal
// answer held back until the test lets it go.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class ServidorHttpHostil
{
public:
    enum class Modo {
        Infinito, // 200, no length, 64 KiB blocks as fast as the client takes them
        Anunciado, // 200 announcing 10 GiB, then silence
        Silencioso, // reads the request and never answers
        Gotejando, // 200 announcing 1 MB, then 16 bytes every 200 ms
        Retido, // answers aCorpo once Liberar() is called
    };

    explicit ServidorHttpHostil(Modo aModo, std::string aCorpo = {})
        : fModo(aModo)
        , fCorpo(std::move(aCorpo))
    {
        fSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        int um = 1;
        ::setsockopt(fSocket, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
        sockaddr_in end {};
        end.sin_family = AF_INET;
        end.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fSocket, reinterpret_cast<sockaddr*>(&end), sizeof end);
        socklen_t tam = sizeof end;
        ::getsockname(fSocket, reinterpret_cast<sockaddr*>(&end), &tam);
        fPorta = ntohs(end.sin_port);
        ::listen(fSocket, 8);
        fAceitar = std::thread([this] {
            for (;;) {
                const int c = ::accept(fSocket, nullptr, nullptr);
                if (c < 0)
                    return;
                std::lock_guard<std::mutex> trava(fTrava);
                fConexoes.emplace_back([this, c] { Atender(c); });
            }
        });
    }
    ~ServidorHttpHostil()
    {
        fParar = true;
        ::shutdown(fSocket, SHUT_RDWR);
        ::close(fSocket);
        fAceitar.join();
        std::lock_guard<std::mutex> trava(fTrava);
        for (std::thread& t : fConexoes)
            t.join();
    }
    std::string Url(const std::string& aCaminho = "/") const
    {
        return "http://127.0.0.1:" + std::to_string(fPorta) + aCaminho;
    }
    int Porta() const { return fPorta; }
    void Liberar() { fLiberado = true; }
    // Requests that reached the server (a connection probe without a request does not count).
    int Pedidos() const { return fPedidos; }

private:
    // Waits up to aMs; false when the client went away or the server stops.
    bool Esperar(int aC, int aMs)
    {
        pollfd p { aC, POLLIN, 0 };
        if (::poll(&p, 1, aMs) > 0) {
            char b[512];
            if (::recv(aC, b, sizeof b, MSG_DONTWAIT) <= 0)
                return false;
        }
        return !fParar;
    }
    bool Enviar(int aC, const std::string& aTexto)
    {
        return ::send(aC, aTexto.data(), aTexto.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(aTexto.size());
    }
    void Atender(int aC)
    {
        char pedido[4096];
        const ssize_t n = ::recv(aC, pedido, sizeof pedido, 0);
        if (n > 0) {
            ++fPedidos;
            switch (fModo) {
            case Modo::Infinito: {
                const std::string bloco(64 * 1024, 'x');
                if (Enviar(aC, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"))
                    while (!fParar && Enviar(aC, bloco)) { }
                break;
            }
            case Modo::Anunciado:
                if (Enviar(aC, "HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\n\r\nxxxx"))
                    while (Esperar(aC, 100)) { }
                break;
            case Modo::Silencioso:
                while (Esperar(aC, 100)) { }
                break;
            case Modo::Gotejando:
                if (Enviar(aC, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n"))
                    while (Esperar(aC, 200) && Enviar(aC, std::string(16, 'y'))) { }
                break;
            case Modo::Retido:
                while (!fLiberado && Esperar(aC, 20)) { }
                if (fLiberado)
                    Enviar(aC,
                        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(fCorpo.size())
                            + "\r\nConnection: close\r\n\r\n" + fCorpo);
                break;
            }
        }
        ::close(aC);
    }

    Modo fModo;
    std::string fCorpo;
    int fSocket = -1;
    int fPorta = 0;
    std::atomic<bool> fParar { false };
    std::atomic<bool> fLiberado { false };
    std::atomic<int> fPedidos { 0 };
    std::mutex fTrava;
    std::thread fAceitar;
    std::vector<std::thread> fConexoes;
};
