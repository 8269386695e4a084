// What the NF-e window and the draft import both save through: refused before the database when the
// authority could never take it, naming the field.

#include "core/ERecusaCampo.h"
#include "nfe/TServiceNfeCadastro.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

// Holds the two datasets the check reads, filled in memory so that no case needs a stored NF-e.
struct TNota
{
    TClientDataSet Cabecalho, Itens;
    TNota(int aItens, const QString& aObservacao, const QDateTime& aEmissao, const QString& aInfAdicional)
    {
        Cabecalho.AddField(QStringLiteral("OBSERVACAO"), TFieldType::ftString, 5000);
        Cabecalho.AddField(QStringLiteral("XML_NFE"), TFieldType::ftMemo);
        Cabecalho.AddField(QStringLiteral("DT_EMISSAO"), TFieldType::ftDateTime);
        Cabecalho.CreateDataSet();
        Cabecalho.Append(); // left in insert, as the window and the import hand it over
        Cabecalho.FieldByName(QStringLiteral("OBSERVACAO")).SetValue(aObservacao);
        // The tab is present in every case, including the accepted one, so a check that refused it
        // here would fail the first case.
        Cabecalho.FieldByName(QStringLiteral("XML_NFE")).SetValue(QStringLiteral("<a>\t</a>"));
        Cabecalho.FieldByName(QStringLiteral("DT_EMISSAO")).SetValue(aEmissao);
        Itens.AddField(QStringLiteral("INF_ADICIONAL"), TFieldType::ftString, 2000);
        Itens.CreateDataSet();
        for (int i = 0; i < aItens; ++i) {
            Itens.Append();
            // Only the last item carries the text under test. With 3 items it lands on i = 2 and
            // the message must say "Item 3", which proves that the check goes past the first item
            // and counts from one.
            Itens.FieldByName(QStringLiteral("INF_ADICIONAL")).SetValue(i == aItens - 1 ? aInfAdicional : QString());
            Itens.Post();
        }
    }
};

} // namespace

TEST(ConferenciaNfe, RecusaOQueNuncaSeriaAutorizadoNomeandoOCampo)
{
    const QDateTime hoje = QDateTime::currentDateTime();
    // The first two rows sit on either side of the item limit: 990 passes, 991 is refused.
    const struct
    {
        const char* Nome;
        int Itens;
        // Positions in the messages count from one: in "A\x1b[2J" the escape ends at "[", so ESC
        // is the second character and is reported at position 2.
        QString Observacao;
        QDateTime Emissao;
        QString InfAdicional;
        QString Mensagem; // empty: accepted
    } casos[] = {
        { "normal, com quebras de linha", 990, QStringLiteral("linha 1\r\nlinha 2"), hoje, QStringLiteral("a\nb"), {} },
        { "991 itens", 991, {}, hoje, {}, QStringLiteral("A NF-e aceita no máximo 990 itens (esta tem 991).") },
        { "ESC na observação", 1, QStringLiteral("A\x1b[2J"), hoje, {},
            QStringLiteral("OBSERVACAO: caractere de controle (código 27) na posição 2") },
        { "NUL no item", 3, {}, hoje, QString(QStringLiteral("x")) + QChar(0),
            QStringLiteral("Item 3.INF_ADICIONAL: caractere de controle (código 0) na posição 2") },
        { "ano 9999", 1, {}, QDateTime(QDate(9999, 1, 1), QTime(10, 0)), {},
            QStringLiteral("DT_EMISSAO: a data 01/01/9999 está fora do intervalo aceito") },
        { "ano 1900", 1, {}, QDateTime(QDate(1900, 1, 1), QTime(10, 0)), {},
            QStringLiteral("DT_EMISSAO: a data 01/01/1900") },
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.Nome);
        TNota n(c.Itens, c.Observacao, c.Emissao, c.InfAdicional);
        if (c.Mensagem.isEmpty()) {
            EXPECT_NO_THROW(TServiceNfeCadastro::doConferirAutorizavel(n.Cabecalho, n.Itens));
            // Skips the block below, where returning without an exception counts as a failure.
            continue;
        }
        try {
            TServiceNfeCadastro::doConferirAutorizavel(n.Cabecalho, n.Itens);
            ADD_FAILURE() << "aceito";
        } catch (const EErro& e) {
            // Compared as a prefix, so a row may leave out the end of the message, as the 1900 one
            // does after the date.
            EXPECT_TRUE(e.Mensagem().startsWith(c.Mensagem)) << e.Mensagem().toStdString();
        }
    }
    // the window can put the focus on the header's field
    TNota n(1, QStringLiteral("A\x07"), hoje, {});
    try {
        TServiceNfeCadastro::doConferirAutorizavel(n.Cabecalho, n.Itens);
        ADD_FAILURE();
    } catch (const ERecusaCampo& e) {
        // The column name travels in the exception itself, so the caller need not parse it out of
        // the message text.
        EXPECT_EQ(e.Campo, "OBSERVACAO");
    }
}
