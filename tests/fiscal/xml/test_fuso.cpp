// Date-times written for the authority are the true instant in the emitter's state, whatever zone the
// machine runs in. The same tests run under several TZ values (see CMakeLists.txt).

#include "FixtureNFe.h"
#include "fiscal/evento/TEventoNFe.h"
#include "fiscal/xml/TChaveNFe.h"
#include "fiscal/xml/TNFeXmlWriter.h"

#include <QDateTime>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QString Texto(const QString& aXml, const QString& aTag)
{
    const auto m = QRegularExpression(QStringLiteral("<%1>([^<]*)</%1>").arg(aTag)).match(aXml);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The text's instant (its own offset) in seconds since the epoch.
qint64 Instante(const QString& aTexto) { return QDateTime::fromString(aTexto, Qt::ISODate).toSecsSinceEpoch(); }

TEST(Fuso, EmissaoESaidaSaoOInstanteVerdadeiroNoFusoDaUF)
{
    const struct
    {
        const char* uf;
        const char* offset;
    } casos[] = { { "SP", "-03:00" }, { "AM", "-04:00" }, { "AC", "-05:00" } };
    for (const auto& c : casos) {
        TNFe n = NotaExemplo();
        n.emit.enderEmit.UF = QString::fromLatin1(c.uf);
        const QDateTime agora = QDateTime::currentDateTime();
        n.ide.dhEmi = agora;
        n.ide.dhSaiEnt = agora.addSecs(3600);
        n.infNFe.ID.clear();
        TNFeXmlWriter w(n);
        w.GerarXml();
        const QString xml = QString::fromUtf8(w.Document);
        const QString dhEmi = Texto(xml, QStringLiteral("dhEmi"));
        EXPECT_TRUE(dhEmi.endsWith(QLatin1String(c.offset))) << c.uf << " " << dhEmi.toStdString();
        EXPECT_EQ(Instante(dhEmi), agora.toSecsSinceEpoch()) << c.uf << " " << dhEmi.toStdString();
        EXPECT_EQ(Instante(Texto(xml, QStringLiteral("dhSaiEnt"))), agora.toSecsSinceEpoch() + 3600);
    }
}

// New year's eve in São Paulo is already January in UTC and Tokyo: the key's year and month are those that
// dhEmi shows.
TEST(Fuso, AnoEMesDaChaveSaoOsDaEmissaoNaUF)
{
    TNFe n = NotaExemplo();
    n.emit.enderEmit.UF = QStringLiteral("SP");
    n.ide.dhEmi = QDateTime(QDate(2027, 1, 1), QTime(1, 30), Qt::UTC).toLocalTime();
    n.infNFe.ID.clear();
    TNFeXmlWriter w(n);
    w.GerarXml();
    const QString xml = QString::fromUtf8(w.Document);
    EXPECT_EQ(Texto(xml, QStringLiteral("dhEmi")), QStringLiteral("2026-12-31T22:30:00-03:00"));
    EXPECT_EQ(n.infNFe.ID.mid(5, 4), QStringLiteral("2612")) << n.infNFe.ID.toStdString();
    EXPECT_TRUE(TChaveNFe::ConferirChave(n).isEmpty());
}

TEST(Fuso, EventoDatadoNoInstanteVerdadeiro)
{
    TEventoNFe ev;
    ev.idLote = 1;
    TItemEvento& i = ev.Add();
    i.InfEvento.chNFe = QStringLiteral("13240312345678000195550010000001231123456780");
    i.InfEvento.tpEvento = teCCe;
    i.InfEvento.nSeqEvento = 1;
    i.InfEvento.detEvento.xCorrecao = QStringLiteral("Endereco de entrega: rua B, 20");
    const qint64 antes = QDateTime::currentSecsSinceEpoch();
    ev.GerarXml();
    const QString dh = Texto(ev.XmlEnvio, QStringLiteral("dhEvento"));
    EXPECT_TRUE(dh.endsWith(QLatin1String("-04:00"))) << dh.toStdString(); // Amazonas, by the key's state
    EXPECT_GE(Instante(dh), antes);
    EXPECT_LE(Instante(dh), QDateTime::currentSecsSinceEpoch());
}

} // namespace
