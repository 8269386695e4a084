// The pool of idle physical connections on its own, with stand-in connections that count their closing.
#include "data/TPoolConexoes.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

struct TFalsa : TConexaoOciosa
{
    TFalsa(int& aFechadas, bool aViva = true)
        : fFechadas(aFechadas)
        , fViva(aViva)
    {
    }
    ~TFalsa() override { ++fFechadas; }
    bool isViva() override { return fViva; }
    int& fFechadas;
    bool fViva;
};

} // namespace

TEST(PoolConexoes, KeepsOneLiveConnectionPerKeyAndDropsBrokenOrExpiredOnes)
{
    TPoolConexoes::Esvaziar();
    int fechadas = 0;
    TPoolConexoes::Devolver("A", std::make_unique<TFalsa>(fechadas), 60000);
    TPoolConexoes::Devolver("A", std::make_unique<TFalsa>(fechadas), 60000); // the older one of the key goes
    EXPECT_EQ(fechadas, 1);
    TPoolConexoes::Devolver("B", std::make_unique<TFalsa>(fechadas, false), 60000);
    TPoolConexoes::Devolver("C", std::make_unique<TFalsa>(fechadas), 0);
    EXPECT_EQ(TPoolConexoes::Ociosas(), 3);

    EXPECT_NE(TPoolConexoes::Tomar("A"), nullptr); // handed back (and closed here, as it leaves scope)
    EXPECT_EQ(TPoolConexoes::Tomar("A"), nullptr); // taken: not there twice
    EXPECT_EQ(TPoolConexoes::Tomar("B"), nullptr); // broken: dropped
    EXPECT_EQ(TPoolConexoes::Tomar("C"), nullptr); // waited too long: dropped
    EXPECT_EQ(TPoolConexoes::Ociosas(), 0);
    EXPECT_EQ(fechadas, 4);
}

TEST(PoolConexoes, EachThreadHasItsOwnAndEmptyingReachesEveryThread)
{
    TPoolConexoes::Esvaziar();
    int fechadas = 0;
    TPoolConexoes::Devolver("A", std::make_unique<TFalsa>(fechadas), 60000);
    int fechadasOutra = 0;
    bool outraViu = true;
    std::thread([&] {
        outraViu = TPoolConexoes::Tomar("A") != nullptr;
        TPoolConexoes::Devolver("A", std::make_unique<TFalsa>(fechadasOutra), 60000);
    }).join();
    EXPECT_FALSE(outraViu);
    EXPECT_EQ(fechadasOutra, 1); // the thread ended: its idle connection closed with it

    std::thread outra;
    bool pronta = false, esvaziado = false;
    std::mutex m;
    std::condition_variable cv;
    outra = std::thread([&] {
        TPoolConexoes::Devolver("B", std::make_unique<TFalsa>(fechadasOutra), 60000);
        std::unique_lock trava(m);
        pronta = true;
        cv.notify_all();
        cv.wait(trava, [&] { return esvaziado; });
        // Emptied by another thread: this one's idle connection is closed at its next use of the pool.
        EXPECT_EQ(TPoolConexoes::Ociosas(), 0);
        EXPECT_EQ(fechadasOutra, 2);
    });
    {
        std::unique_lock trava(m);
        cv.wait(trava, [&] { return pronta; });
    }
    TPoolConexoes::Esvaziar();
    EXPECT_EQ(fechadas, 1); // this thread's at once
    {
        std::lock_guard trava(m);
        esvaziado = true;
    }
    cv.notify_all();
    outra.join();
}
