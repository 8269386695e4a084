/*
 * Exercises the business rules of an NF-e, the check of state registrations, the access key, the
 * writing and schema validation of the XML, and the rounding of Currency. The rule table starts
 * from the document of NotaExemplo, applies a change, recalculates the key and looks for a report
 * line. The key test works the other way round: it loads a signed document and must not
 * recalculate, since the divergence is what it measures. The schema tests call GerarXML before
 * Validar, because validation reads the stored text and not the fields. NOTIVO_REFERENCE_DIR has
 * to be a string literal, as it is joined to the paths at compile time.
 */
#include "FixtureNFe.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/TFiscalNFe.h"
#include "fiscal/model/TNotasFiscais.h"
#include "fiscal/xml/TChaveNFe.h"
#include "fiscal/xml/TNFeRegrasNegocio.h"
#include "fiscal/xml/TValidadorIE.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {
// The clock is fixed at noon of 15 March 2024, so that rules comparing dates give the same result
// on any day the tests run. Rows of the table depend on these values: the one for 252 sets
// taProducao against the taHomologacao given here.
TNFeConfiguracao Configuracao()
{
    TNFeConfiguracao c;
    c.Ambiente = taHomologacao;
    c.TipoEmissao = teNormal;
    c.UF = QStringLiteral("SP");
    c.Relogio = [] { return QDateTime(QDate(2024, 3, 15), QTime(12, 0)); };
    return c;
}

// Takes the document by value, so the key is calculated on a copy. It is calculated after the
// change of the row, so a row that alters a field of the key, such as the CNPJ of the emitter, is
// judged with a key made from the altered fields.
QStringList Regras(TNFe n)
{
    TChaveNFe::CalcularChave(n);
    return TNFeRegrasNegocio::Validar(n, Configuracao());
}
}

// Compares the whole list with an empty one, so a single unexpected line fails. The table below is
// looser: it looks for one line and accepts others beside it.
TEST(TNFeRegrasNegocio, NotaCorretaPassa) { EXPECT_EQ(Regras(NotaExemplo(3)), QStringList()); }

namespace {
// A service item (ISSQN) of the correct document, with its PIS and COFINS.
void ItemServico(TNFe& n)
{
    n.emit.IM = QStringLiteral("12345");
    TISSQN& iss = n.det[0].imposto.ISSQN;
    iss.cListServ = QStringLiteral("01.01");
    iss.cMunFG = 3550308;
    // ISSQNtot is left as it is, so this function alone is enough to break 608 and 609. Rows that
    // need matching totals set them afterwards to these same 1.00 and 2.00.
    n.det[0].imposto.PIS.vPIS = Currency(1.0);
    n.det[0].imposto.COFINS.vCOFINS = Currency(2.0);
}

// Place abroad (state EX) for the pickup or delivery group.
void LocalExterior(TLocal& l, qint64 aMunicipio)
{
    l.xLgr = QStringLiteral("AVENIDA CORRIENTES");
    l.nro = QStringLiteral("1000");
    l.xBairro = QStringLiteral("CENTRO");
    l.xMun = QStringLiteral("EXTERIOR");
    l.UF = QStringLiteral("EX");
    // The code is the only thing that varies between the rows: with state EX, 9999999 is accepted,
    // while 3550308 must produce 513 for the pickup and 515 for the delivery.
    l.cMun = aMunicipio;
}
} // namespace

// One row per rule: a change of the correct document and the line it must produce (or, for a row
// marked false, a change that must not produce it).
TEST(TNFeRegrasNegocio, CadaRegraQuebrada)
{
    struct TCaso
    {
        // Compared with complete lines of the report and not with parts of them, so the text must
        // match to the last character, including the suffix [nItem: 1] where the rule is reported
        // per item.
        const char* linha;
        std::function<void(TNFe&)> alterar;
        // Rows that leave this out expect the line to appear; a final false turns the row into a
        // counterexample.
        bool quebra = true;
    };
    const TCaso casos[] = {
        { "Validar: 207-CNPJ emitente", [](TNFe& n) { n.emit.CNPJCPF = QStringLiteral("11222333000182"); } },
        { "Validar: 208-CNPJ destinatário", [](TNFe& n) { n.dest.CNPJCPF = QStringLiteral("27863703000109"); } },
        { "Validar: 209-IE inválida", [](TNFe& n) { n.emit.IE = QStringLiteral("12.AB"); } },
        { "Validar: 209-IE inválida", [](TNFe& n) { n.emit.IE = QStringLiteral("110042490115"); } },
        { "Validar: 209-IE inválida", [](TNFe& n) { n.emit.IE = QStringLiteral("110.042.490.114"); }, false },
        { "Validar: 229-IE não informada", [](TNFe& n) { n.emit.IE.clear(); } },
        { "Validar: 252-Ambiente", [](TNFe& n) { n.ide.tpAmb = taProducao; } },
        { "Validar: 270-Digito Municipio Fato Gerador", [](TNFe& n) { n.ide.cMunFG = 3550309; } },
        { "Validar: 271-Municipio Fato Gerador diferente", [](TNFe& n) { n.ide.cMunFG = 3304557; } },
        { "Validar: 272-Código Município", [](TNFe& n) { n.emit.enderEmit.cMun = 3550300; } },
        { "Validar: 273-Código Município difere da UF", [](TNFe& n) { n.emit.enderEmit.UF = QStringLiteral("RJ"); } },
        { "Validar: 348-NFC-e com grupo RECOPI [nItem: 1]",
            [](TNFe& n) {
                // The model is what makes the group wrong: the next row fills the same nRECOPI
                // without changing the model and must not be reported.
                n.ide.mod = 65;
                n.det[0].prod.nRECOPI = QStringLiteral("20130000000000000001");
            } },
        { "Validar: 348-NFC-e com grupo RECOPI [nItem: 1]",
            [](TNFe& n) { n.det[0].prod.nRECOPI = QStringLiteral("20130000000000000001"); }, false },
        { "Validar: 370-Tipo de Emissão",
            [](TNFe& n) {
                // The justification and the contingency time are filled along with the emission
                // type, so the contingency data is complete and the type is what remains to be
                // reported.
                n.ide.tpEmis = teFSDA;
                n.ide.xJust = QStringLiteral("FALHA DE COMUNICACAO COM A SEFAZ");
                n.ide.dhCont = QDateTime(QDate(2024, 3, 15), QTime(10, 0));
            } },
        { "Validar: 383-Item com CSOSN indevido [nItem: 1]",
            [](TNFe& n) {
                // The CST is emptied so that the item carries only a CSOSN, instead of both codes.
                n.det[0].imposto.ICMS.CST = cstVazio;
                n.det[0].imposto.ICMS.CSOSN = csosn102;
            } },
        { "Validar: 489-CNPJ informado inválido (DV ou zeros) [nItem: 1]",
            [](TNFe& n) {
                n.det[0].prod.indEscala = QStringLiteral("N");
                // The correct number ends in 181, so just the last check digit is wrong here. A
                // later row uses 11222333000181 and must pass.
                n.det[0].prod.CNPJFab = QStringLiteral("11222333000182");
            } },
        { "Validar: 489-CNPJ informado inválido (DV ou zeros) [nItem: 1]",
            [](TNFe& n) { n.det[0].prod.CNPJFab = QStringLiteral("00000000000000"); } },
        { "Validar: 489-CNPJ informado inválido (DV ou zeros) [nItem: 1]",
            [](TNFe& n) { n.det[0].prod.CNPJFab = QStringLiteral("11222333000181"); }, false },
        { "Validar: 513-Código Município do Local de Retirada deve ser 9999999 para UF retirada = EX",
            [](TNFe& n) { LocalExterior(n.retirada, 3550308); } },
        { "Validar: 513-Código Município do Local de Retirada deve ser 9999999 para UF retirada = EX",
            [](TNFe& n) { LocalExterior(n.retirada, 9999999); }, false },
        { "Validar: 515-Código Município do Local de Entrega deve ser 9999999 para UF entrega = EX",
            [](TNFe& n) { LocalExterior(n.entrega, 3550308); } },
        { "Validar: 515-Código Município do Local de Entrega deve ser 9999999 para UF entrega = EX",
            [](TNFe& n) { LocalExterior(n.entrega, 9999999); }, false },
        { "Validar: 528-ICMS BC e Aliq [nItem: 1]",
            [](TNFe& n) {
                // The item and the total get the same value, which keeps this row about base times
                // rate within the item and not about the sum of the items.
                n.det[0].imposto.ICMS.vICMS = Currency(5.0);
                n.total.ICMSTot.vICMS = Currency(5.0);
            } },
        { "Validar: 531-Total da BC ICMS difere do somatório dos itens",
            [](TNFe& n) { n.total.ICMSTot.vBC = Currency(1); } },
        { "Validar: 535-Total do Frete difere do somatório dos itens",
            [](TNFe& n) { n.det[0].prod.vFrete = Currency(1); } },
        { "Validar: 544-IE do Transportador inválida",
            [](TNFe& n) {
                // The correct MG registration is 0623079040081, so only the last digit is wrong.
                // The state has to be set as well, because the calculation of the digits depends
                // on it.
                n.transp.transporta.IE = QStringLiteral("0623079040082");
                n.transp.transporta.UF = QStringLiteral("MG");
            } },
        { "Validar: 556-Justificativa de entrada em contingência não deve ser informada para tipo de emissão normal",
            [](TNFe& n) { n.ide.xJust = QStringLiteral("SEM MOTIVO NENHUM AQUI"); } },
        { "Validar: 564-Total Produto/Serviço", [](TNFe& n) { n.total.ICMSTot.vProd = Currency(20.0); } },
        { "Validar: 602-Total do PIS difere do somatório dos itens",
            [](TNFe& n) { n.det[0].imposto.PIS.vPIS = Currency(1.0); } },
        { "Validar: 608-Total do PIS difere do somatório dos itens sujeitos ao ISSQN", ItemServico },
        { "Validar: 609-Total do COFINS difere do somatório dos itens sujeitos ao ISSQN", ItemServico },
        // the PIS and COFINS of a service item count in the ISSQN totals, not in those of ICMSTot
        { "Validar: 602-Total do PIS difere do somatório dos itens",
            [](TNFe& n) {
                // With the ISSQN totals equal to the 1.00 and 2.00 of the item, 602 would appear
                // only if the PIS of the service were also added to the sum compared with ICMSTot.
                ItemServico(n);
                n.total.ISSQNtot.vPIS = Currency(1.0);
                n.total.ISSQNtot.vCOFINS = Currency(2.0);
            },
            false },
        { "Validar: 608-Total do PIS difere do somatório dos itens sujeitos ao ISSQN",
            [](TNFe& n) {
                ItemServico(n);
                // Only the PIS total is filled. The COFINS total still differs, but this row looks
                // for 608 alone, so a 609 in the same report does not disturb it.
                n.total.ISSQNtot.vPIS = Currency(1.0);
            },
            false },
        { "Validar: 609-Total do COFINS difere do somatório dos itens sujeitos ao ISSQN",
            [](TNFe& n) {
                ItemServico(n);
                n.total.ISSQNtot.vCOFINS = Currency(2.0);
            },
            false },
        { "Validar: 610-Total NF", [](TNFe& n) { n.total.ICMSTot.vNF = Currency(22.0); } },
        { "Validar: 611-GTIN inválido [nItem: 1]",
            [](TNFe& n) { n.det[0].prod.cEAN = QStringLiteral("7891000315508"); } },
        { "Validar: 685-Total Tributos",
            [](TNFe& n) {
                // The item says 1.00 and the total 2.00, so the two cannot agree.
                n.det[0].imposto.vTotTrib = Currency(1);
                n.total.ICMSTot.vTotTrib = Currency(2);
            } },
        { "Validar: 772-Op.Interestadual e UF igual", [](TNFe& n) { n.ide.idDest = doInterestadual; } },
        { "Validar: 777-NCM info [nItem: 1]", [](TNFe& n) { n.det[0].prod.NCM = QStringLiteral("4011"); } },
        { "Validar: 865-Total dos pagamentos menor que o total da nota",
            [](TNFe& n) { n.pag.detPag[0].vPag = Currency(1.0); } },
        { "Validar: 869-Valor do troco incorreto", [](TNFe& n) { n.pag.vTroco = Currency(1.0); } },
        { "Validar: 873-Operação com medicamentos e não informado os campos de rastreabilidade [nItem: 1]",
            [](TNFe& n) { n.det[0].prod.med.cProdANVISA = QStringLiteral("1234567890123"); } },
        { "Validar: 877-Data de fabricação maior que a data de processamento [nItem: 1]",
            [](TNFe& n) {
                Trastro lote;
                lote.nLote = QStringLiteral("L1");
                lote.qLote = Currency(1);
                // Later than the fixed clock of Configuracao (1 April against 15 March 2024). With
                // the real clock this date would lie in the past and the rule would not fire. The
                // expiry date comes after it, so the lot is otherwise in order.
                lote.dFab = QDate(2024, 4, 1);
                lote.dVal = QDate(2025, 1, 1);
                n.det[0].prod.rastro.append(lote);
            } },
        { "Validar: 879-Informado item Produzido em Escala NÃO Relevante e não informado CNPJ do Fabricante [nItem: 1]",
            [](TNFe& n) { n.det[0].prod.indEscala = QStringLiteral("N"); } },
        { "Validar: 884-GTIN da unidade tributável com prefixo inválido [nItem: 1]",
            [](TNFe& n) {
                n.det[0].prod.cEAN = QStringLiteral("7891000315507");
                // The check digit is right (2 x 1 = 2, and 8 completes the ten), so the number can
                // be refused only for its prefix 200. The cEAN is a good one, which keeps the
                // complaint on the taxable unit.
                n.det[0].prod.cEANTrib = QStringLiteral("2000000000008");
            } },
        { "Validar: 884-GTIN da unidade tributável com prefixo inválido [nItem: 1]",
            [](TNFe& n) {
                n.det[0].prod.cEAN = QStringLiteral("7891000315507");
                n.det[0].prod.cEANTrib = QStringLiteral("7891000315507");
            },
            false },
        // a GTIN-14 whose packaging indicator is 2 has the prefix 789
        { "Validar: 884-GTIN da unidade tributável com prefixo inválido [nItem: 1]",
            [](TNFe& n) {
                n.det[0].prod.cEAN = QStringLiteral("7891000315507");
                // The leading 2 has weight 3 and raises the weighted sum from 73 to 79, hence the
                // check digit 1 in place of 7. Taking the prefix from the first three of the 14
                // digits would give 278 instead of 789, and this row would fail.
                n.det[0].prod.cEANTrib = QStringLiteral("27891000315501");
            },
            false },
        { "Validar: 882-GTIN com prefixo inválido [nItem: 1]",
            [](TNFe& n) {
                // The reverse of the 884 row: the bad prefix is now in the commercial code and the
                // good number in the taxable one, so the two rules cannot be confused.
                n.det[0].prod.cEAN = QStringLiteral("2000000000008");
                n.det[0].prod.cEANTrib = QStringLiteral("7891000315507");
            } },
        { "Validar: 885-GTIN informado, mas não informado o GTIN da unidade tributável [nItem: 1]",
            [](TNFe& n) { n.det[0].prod.cEAN = QStringLiteral("7891000315507"); } },
        { "Validação: 889-Obrigatória a informação do GTIN para o produto [nItem: 1]",
            [](TNFe& n) { n.det[0].prod.cEAN.clear(); } },
    };
    for (const TCaso& caso : casos) {
        // Each row gets a new document, so changes do not add up from one row to the next and the
        // order of the rows does not matter.
        TNFe n = NotaExemplo();
        caso.alterar(n);
        const QStringList linhas = Regras(n);
        // One comparison serves both kinds of row: the line must be present when quebra is true
        // and absent when it is false. The literals contain accents, so they have to be read as
        // UTF-8 to match. A failure prints the whole report.
        EXPECT_EQ(linhas.contains(QString::fromUtf8(caso.linha)), caso.quebra)
            << caso.linha << "\n got: " << linhas.join(QLatin1Char('|')).toStdString();
    }
}

// A valid registration of each state (the examples of the SINTEGRA tables where there is one); the same
// with its last digit changed must fail.
TEST(TValidadorIE, DigitoPorEstado)
{
    // States that accept two formats have a row for each: BA with 8 and 9 digits, PE with 9 and
    // 14, RN with 9 and 10, RO with 14 and 9. Leading zeros count, which is why the values are
    // texts and not numbers.
    const std::pair<const char*, const char*> validas[]
        = { { "AC", "0100482300112" }, { "AL", "240000048" }, { "AP", "030123459" }, { "AM", "999999990" },
              { "BA", "12345663" }, { "BA", "100000306" }, { "CE", "060000015" }, { "DF", "0730000100109" },
              { "ES", "999999990" }, { "GO", "109876547" }, { "MA", "120000385" }, { "MT", "00130000019" },
              { "MS", "283115947" }, { "MG", "0623079040081" }, { "PA", "159999995" }, { "PB", "060000015" },
              { "PR", "1234567850" }, { "PE", "032141840" }, { "PE", "18100100000049" }, { "PI", "012345679" },
              { "RJ", "99999993" }, { "RN", "200400401" }, { "RN", "2000400400" }, { "RS", "2243658792" },
              { "RO", "00000000625213" }, { "RO", "101625213" }, { "RR", "240066281" }, { "SC", "251040852" },
              { "SP", "110042490114" }, { "SE", "271234563" }, { "TO", "29010227836" } };
    for (const auto& [uf, ie] : validas) {
        const QString valida = QString::fromLatin1(ie);
        EXPECT_TRUE(TValidadorIE::IsIEValida(valida, QString::fromLatin1(uf))) << uf << " " << ie;
        QString errada = valida;
        // Adds one to the last digit, with 9 going to 0: SP 110042490114 becomes 110042490115 and
        // PI 012345679 becomes 012345670. The length stays the same, so the refusal can only come
        // from the digit.
        errada.back() = QChar('0' + (errada.back().digitValue() + 1) % 10);
        EXPECT_FALSE(TValidadorIE::IsIEValida(errada, QString::fromLatin1(uf))) << uf << " " << ie;
    }
}

TEST(TValidadorIE, FormatosEspeciais)
{
    // punctuation is ignored, leading zeros the format foresees are added, ISENTO is accepted
    EXPECT_TRUE(TValidadorIE::IsIEValida(QStringLiteral("110.042.490.114"), QStringLiteral("SP")));
    // Nine digits completed to the eleven of 00130000019, the MT value of the table above.
    EXPECT_TRUE(TValidadorIE::IsIEValida(QStringLiteral("130000019"), QStringLiteral("MT")));
    // Six digits completed to the fourteen of 00000000625213, the older-length RO value of the
    // table above.
    EXPECT_TRUE(TValidadorIE::IsIEValida(QStringLiteral("625213"), QStringLiteral("RO")));
    // Lower case must be accepted too.
    EXPECT_TRUE(TValidadorIE::IsIEValida(QStringLiteral("isento"), QStringLiteral("RJ")));
    // rural producer of SP: P, 8 digits, check digit, 3 digits
    EXPECT_TRUE(TValidadorIE::IsIEValida(QStringLiteral("P-01100424.3/002"), QStringLiteral("SP")));
    // The same number with the check digit 3 changed to 4; the three digits after it are
    // untouched.
    EXPECT_FALSE(TValidadorIE::IsIEValida(QStringLiteral("P-01100424.4/002"), QStringLiteral("SP")));
    // The number is correct, but the form with P holds only for SP, so another state must refuse
    // it.
    EXPECT_FALSE(TValidadorIE::IsIEValida(QStringLiteral("P011004243002"), QStringLiteral("RJ")));
    // first of two check digits wrong
    EXPECT_FALSE(TValidadorIE::IsIEValida(QStringLiteral("110042491114"), QStringLiteral("SP")));
    // Only the last but one digit changes, from 8 to 9. The final 1 is kept, so a check that
    // looked at the last digit without verifying the first could let it through.
    EXPECT_FALSE(TValidadorIE::IsIEValida(QStringLiteral("0623079040091"), QStringLiteral("MG")));
    EXPECT_FALSE(TValidadorIE::IsIEValida(QStringLiteral("1234567860"), QStringLiteral("PR")));
    // wrong length for the state, letters, nothing
    EXPECT_FALSE(TValidadorIE::IsIEValida(QStringLiteral("1100424901145"), QStringLiteral("SP")));
    EXPECT_FALSE(TValidadorIE::IsIEValida(QStringLiteral("12AB"), QStringLiteral("SP")));
    // A null text must be refused and not taken for an exempt registration.
    EXPECT_FALSE(TValidadorIE::IsIEValida(QString(), QStringLiteral("SP")));
    // unknown state: only the general shape
    EXPECT_TRUE(TValidadorIE::IsIEValida(QStringLiteral("123456"), QStringLiteral("XX")));
}

// The registrations of emitters, recipients and carriers in real authorized documents pass.
TEST(TValidadorIE, DocumentosReais)
{
    // Counts the registrations actually checked. A missing or empty folder makes the loops do
    // nothing, and without the minimum required at the end the test would pass with no check made.
    int conferidas = 0;
    for (const char* pasta : { "signed_valid", "real_signature_broken" }) {
        const QDir dir(QStringLiteral(NOTIVO_REFERENCE_DIR "/samples/") + QLatin1String(pasta));
        for (const QString& arquivo : dir.entryList({ QStringLiteral("*.xml") }, QDir::Files)) {
            TNotasFiscais notas;
            try {
                notas.LoadFromFile(dir.filePath(arquivo));
            } catch (const EErro&) {
                // A file that cannot be loaded is skipped, since this test is about registrations
                // and not about reading.
                continue;
            }
            // Refers to a document held by notas, so it is valid only within this turn of the
            // loop.
            const TNFe& n = notas.Items(0).NFe;
            // Each registration is paired with the state of its own address, as emitter, recipient
            // and carrier may be in different states.
            const std::pair<QString, QString> inscricoes[] = { { n.emit.IE, n.emit.enderEmit.UF },
                { n.dest.IE, n.dest.enderDest.UF }, { n.transp.transporta.IE, n.transp.transporta.UF } };
            for (const auto& [ie, uf] : inscricoes)
                if (!ie.isEmpty() && ie != QLatin1String("ISENTO")) {
                    EXPECT_TRUE(TValidadorIE::IsIEValida(ie, uf))
                        << arquivo.toStdString() << " " << uf.toStdString() << " " << ie.toStdString();
                    ++conferidas;
                }
        }
    }
    EXPECT_GE(conferidas, 5);
}

// A key is checked against the fields it is made of, never corrected: the document keeps it, the rules
// report it (502 when the Id is not the concatenation of the fields, 253 when cDV is not the check digit
// of the key the fields compose) and the component does not send it.
TEST(TChaveNFe, ChaveQueDivergeDosCamposEReportadaEMantida)
{
    // The key contains the year and month of emission but not the day, so the date row moves a
    // whole month. Changing cDV alone gives both codes: the Id still ends in the old digit, and
    // the new one is not the digit calculated from the fields.
    const struct
    {
        const char* nome;
        std::function<void(TNFe&)> alterar;
        // The order matters, because the lists are compared element by element and the first code
        // is also the one that must open the message when sending is refused.
        QList<int> esperados;
    } casos[] = {
        { "chave conforme", [](TNFe&) {}, {} },
        { "número alterado depois da assinatura", [](TNFe& n) { n.ide.nNF += 1; }, { 502, 253 } },
        { "código numérico alterado", [](TNFe& n) { n.ide.cNF = 12345670; }, { 502, 253 } },
        { "mês de emissão alterado", [](TNFe& n) { n.ide.dhEmi = n.ide.dhEmi.addMonths(1); }, { 502, 253 } },
        { "CNPJ do emitente alterado", [](TNFe& n) { n.emit.CNPJCPF = QStringLiteral("11222333000181"); },
            { 502, 253 } },
        { "cDV alterado", [](TNFe& n) { n.ide.cDV = (n.ide.cDV + 1) % 10; }, { 502, 253 } },
        { "Id com dígito errado, campos iguais a ele",
            [](TNFe& n) {
                // Adding one modulo 10 always gives a different digit, for instance 3 to 4 or 9 to
                // 0. The same digit then replaces the last one of the Id, so the Id agrees with
                // the fields again and 502 disappears, leaving only 253.
                n.ide.cDV = (n.ide.cDV + 1) % 10;
                n.infNFe.ID.chop(1);
                n.infNFe.ID += QString::number(n.ide.cDV);
            },
            { 253 } },
    };
    const QString assinada = QStringLiteral(
        NOTIVO_REFERENCE_DIR "/samples/signed_valid/33220527863703000108550010000000041815944523-procnfe.xml");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TNotasFiscais notas;
        NotaFiscal& nota = notas.LoadFromFile(assinada);
        c.alterar(nota.NFe);
        // Saved after the change, because the last row alters the Id and the cDV itself. What must
        // stay the same is the state just before GerarXML.
        const QString id = nota.NFe.infNFe.ID;
        const qint64 cdv = nota.NFe.ide.cDV;
        nota.GerarXML();
        EXPECT_EQ(nota.NFe.infNFe.ID, id);
        EXPECT_EQ(nota.NFe.ide.cDV, cdv);
        EXPECT_TRUE(nota.XMLOriginal.contains(QStringLiteral("<infNFe Id=\"%1\"").arg(id)));

        QList<int> codigos;
        for (const auto& d : TChaveNFe::ConferirChave(nota.NFe))
            codigos << d.cStat;
        EXPECT_EQ(codigos, c.esperados);
        TNFeConfiguracao config = Configuracao();
        // Takes the environment from the loaded document, so that the fixed configuration does not
        // add a difference of its own.
        config.Ambiente = nota.NFe.ide.tpAmb;
        // Calls Validar directly. Going through Regras would recalculate the key and hide the
        // divergence under test.
        const QStringList regras = TNFeRegrasNegocio::Validar(nota.NFe, config);
        // Both codes are checked in every case, so a code that should not appear is caught as well
        // as one that is lacking. Other rules may report lines without affecting the result.
        for (int codigo : { 502, 253 })
            EXPECT_EQ(
                !regras.filter(QStringLiteral("Validar: %1-").arg(codigo)).isEmpty(), c.esperados.contains(codigo))
                << codigo;

        // The rest expects a refusal, which applies only to a key that diverges.
        if (c.esperados.isEmpty())
            continue;
        TFiscalNFe componente;
        // Loads the text just generated, so the divergence has to survive writing and reading
        // before the component sees it.
        componente.NotasFiscais.LoadFromString(nota.XMLOriginal);
        try {
            componente.Enviar(QStringLiteral("1"), false, true);
            // Reached only if Enviar returns normally, which would mean that the divergent key did
            // not stop it.
            ADD_FAILURE() << "sent";
        } catch (const EFiscalNFe& e) {
            EXPECT_TRUE(e.Mensagem().startsWith(QString::number(c.esperados.first()) + QStringLiteral(" - Rejeição")))
                << e.Mensagem().toStdString();
        }
    }
}

TEST(NotaFiscal, GerarValidarENomeDoArquivo)
{
    TNotasFiscais notas;
    notas.Configuracao().PastaSchemas = QStringLiteral(NOTIVO_REFERENCE_DIR "/xsd/nfelib_official/nfe");
    NotaFiscal& nota = notas.Add();
    // These values are defaults of a document just added, so they must be read before NotaExemplo
    // replaces the whole NFe.
    EXPECT_EQ(nota.NFe.emit.enderEmit.nro, QStringLiteral("SEM NUMERO"));
    EXPECT_EQ(nota.NFe.dest.enderDest.cPais, 1058);
    nota.NFe = NotaExemplo();
    const QString xml = nota.GerarXML();
    EXPECT_TRUE(xml.startsWith(QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")));
    EXPECT_EQ(nota.XMLAssinado, xml) << "a text with a signature element is the signed text";
    EXPECT_NO_THROW(nota.Validar());
    EXPECT_TRUE(nota.ValidarRegrasdeNegocios()) << nota.ErroRegrasdeNegocios.toStdString();

    // The Id is the prefix NFe followed by the key; the name of the file uses only the key.
    const QString chave = nota.NFe.infNFe.ID.mid(3);
    EXPECT_EQ(nota.CalcularNomeArquivoCompleto(QString(), QStringLiteral("/tmp/x")),
        QStringLiteral("/tmp/x/") + chave + QStringLiteral("-nfe.xml"));
    // A name that already has a path wins over the folder given as second argument.
    EXPECT_EQ(nota.CalcularNomeArquivoCompleto(QStringLiteral("/outra/a.xml"), QStringLiteral("/tmp/x")),
        QStringLiteral("/outra/a.xml"));
    // Without a key there is nothing to build the name from, and the call must throw instead of
    // returning a name such as -nfe.xml.
    NotaFiscal vazia;
    try {
        vazia.CalcularNomeArquivoCompleto();
        ADD_FAILURE();
    } catch (const EFiscalNFe& e) {
        EXPECT_EQ(e.Mensagem(), QStringLiteral("ID Inválido. Impossível Salvar XML"));
    }

    QTemporaryDir pasta;
    // Stops the test on failure, since the lines below read the file. The folder is removed when
    // pasta goes out of scope.
    ASSERT_TRUE(nota.GravarXML(QString(), pasta.path()));
    QFile f(pasta.filePath(chave + QStringLiteral("-nfe.xml")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Opened without text mode, so the comparison covers the bytes as written, with no conversion
    // of line ends.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), xml);
}

TEST(NotaFiscal, FalhaDeSchemaComTextoCurtoECompleto)
{
    // Kept in a shared pointer because the test changes an option later, and the document already
    // added must see the change.
    auto config = std::make_shared<TNFeConfiguracao>();
    config->PastaSchemas = QStringLiteral(NOTIVO_REFERENCE_DIR "/xsd/nfelib_official/nfe");
    TNotasFiscais notas(config);
    NotaFiscal& nota = notas.Add();
    nota.NFe = NotaExemplo();
    // An empty name breaks the schema. The text has to be generated after this, or Validar would
    // not see the change.
    nota.NFe.emit.xNome.clear();
    nota.GerarXML();
    try {
        nota.Validar();
        ADD_FAILURE();
    } catch (const EFiscalNFe& e) {
        // The message opens with the number of the document, followed by the alert of the writer
        // that identifies the field.
        EXPECT_TRUE(e.Mensagem().startsWith(
            QStringLiteral("Falha na validação dos dados da nota: 123\r\nTAG:<infNFe><emit> ID:C03/<xNome>")))
            << e.Mensagem().toStdString();
        EXPECT_TRUE(e.Mensagem().contains(QStringLiteral("xNome"))) << e.Mensagem().toStdString();
        EXPECT_EQ(e.Mensagem(), nota.ErroValidacaoCompleto);
    }
    // The same text is validated again; only the option changed, so the message must now be the
    // short ErroValidacao instead of the complete one.
    config->ExibirErroSchema = false;
    try {
        nota.Validar();
        ADD_FAILURE();
    } catch (const EFiscalNFe& e) {
        EXPECT_EQ(e.Mensagem(), nota.ErroValidacao);
    }
    // no NFe element at all
    nota.XMLOriginal = QStringLiteral("<?xml version=\"1.0\"?><outro/>");
    // The signed text is emptied too, otherwise it would still hold the NFe of the earlier steps.
    nota.XMLAssinado.clear();
    try {
        nota.Validar();
        ADD_FAILURE();
    } catch (const EFiscalNFe& e) {
        EXPECT_EQ(e.Mensagem(), QStringLiteral("NFe não encontrada no XML"));
    }
}

// A layout limit that no alert of the writer names (more than 990 items, a year beyond the pattern) still
// says why, even with the short message.
TEST(NotaFiscal, FalhaDeSchemaSemAlertaDizOMotivo)
{
    auto config = std::make_shared<TNFeConfiguracao>();
    config->PastaSchemas = QStringLiteral(NOTIVO_REFERENCE_DIR "/xsd/nfelib_official/nfe");
    config->ExibirErroSchema = false;
    TNotasFiscais notas(config);
    NotaFiscal& nota = notas.Add();
    nota.NFe = NotaExemplo();
    while (nota.NFe.det.size() < 991) {
        Tdet d = nota.NFe.det.first();
        // The item is a copy, so the first one keeps its number. Size plus one continues the
        // sequence, and the list ends at 991, one above the limit.
        d.nItem = nota.NFe.det.size() + 1;
        nota.NFe.det.append(d);
    }
    nota.GerarXML();
    try {
        nota.Validar();
        ADD_FAILURE();
    } catch (const EFiscalNFe& e) {
        EXPECT_TRUE(e.Mensagem().startsWith(QStringLiteral("Falha na validação dos dados da nota: 123\r\n")));
        EXPECT_TRUE(e.Mensagem().contains(QStringLiteral("det"))) << e.Mensagem().toStdString();
        // The opening with the number 123 and the line break takes 43 characters, so a length
        // above 45 shows that a reason follows it.
        EXPECT_GT(e.Mensagem().size(), 45) << e.Mensagem().toStdString();
    }
}

TEST(Currency, TextoEArredondamento)
{
    // The double nearest to 1.005 is slightly below it, and rounding it directly to two places
    // would give 1.00. Currency keeps four places, 1.0050, and rounds that to 1.01. The negative
    // value must move away from zero in the same way.
    EXPECT_EQ(Currency(1.005).ToString(2), QStringLiteral("1.01"));
    EXPECT_EQ(Currency(-1.005).ToString(2), QStringLiteral("-1.01"));
    EXPECT_EQ(Currency(1.5).ToString(4), QStringLiteral("1.5000"));
    // Raw is the value times 10000, so 123.4567 becomes 1234567.
    EXPECT_EQ(Currency::FromString(QStringLiteral("123.4567")).Raw(), 1234567);
    // Equals half of the smallest unit, which rounds up to 1 and is not lost as zero.
    EXPECT_EQ(Currency::FromString(QStringLiteral("0.00005")).Raw(), 1);
    // Starts as true, so the check below proves that FromString wrote false.
    bool ok = true;
    Currency::FromString(QStringLiteral("1.2.3"), &ok);
    EXPECT_FALSE(ok);
    // 210001 is 21.0001, which does not fit in two places; 21.0 does.
    EXPECT_TRUE(Currency::FromRaw(210001).ExcedeCasas(2));
    EXPECT_FALSE(Currency(21.0).ExcedeCasas(2));
}
