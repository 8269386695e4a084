// Masks, checks and messages of the edit fields, apart from any window.
#include "data/THelperPesquisa.h"
#include "registries/forms/THelperErroBanco.h"
#include "registries/forms/THelperMascara.h"
#include "registries/forms/TfrmCfopCadastro.h"

#include <gtest/gtest.h>

namespace {
using M = TMascara;
} // namespace

// Cleans each text as typed or pasted, then formats the cleaned result, which proves that the
// stored form alone is enough to rebuild the display.
TEST(Mascaras, TextoDigitadoOuColadoGuardaOSignificativoEMostraFormatado)
{
    // Several masks choose their layout from the content. In tmCnpjCpf, 11 digits are laid out as
    // a CPF, while the 12 digits 112223330001 already read as a partial CNPJ, 11.222.333/0001. In
    // tmFone, ten digits give (11) 3265-4321, eleven give (11) 98765-4321, and eleven starting
    // with 0800 give 0800-123-4567. For 11222333000XYZ18, the first twelve places take
    // 11222333000X, then Y and Z are dropped because the last two places accept digits only,
    // leaving 18.
    struct
    {
        M mascara;
        // In order: the text as entered, the form kept for the database, and the form shown to the
        // user.
        QString digitado, guardado, mostrado;
    } casos[] = {
        { M::tmCep, "01310-100", "01310100", "01310-100" },
        { M::tmCep, "01310100", "01310100", "01310-100" },
        { M::tmCep, "CEPABCDE", "", "" },
        { M::tmCep, "013101009", "01310100", "01310-100" }, // cut to 8
        { M::tmCep, "0131", "0131", "0131" }, // partial, no dangling dash
        { M::tmCnpj, "11.222.333/0001-81", "11222333000181", "11.222.333/0001-81" },
        { M::tmCnpj, "12.abc.345/01de-35", "12ABC34501DE35", "12.ABC.345/01DE-35" }, // alphanumeric CNPJ
        { M::tmCnpj, "ABCDEFGH123456", "ABCDEFGH123456", "AB.CDE.FGH/1234-56" },
        { M::tmCnpj, "11222333000XYZ18", "11222333000X18", "11.222.333/000X-18" }, // letters never in the DV
        { M::tmCpf, "123.456.789-09", "12345678909", "123.456.789-09" },
        { M::tmCnpjCpf, "123.456.789-09", "12345678909", "123.456.789-09" },
        { M::tmCnpjCpf, "11222333000181", "11222333000181", "11.222.333/0001-81" },
        { M::tmCnpjCpf, "112223330001", "112223330001", "11.222.333/0001" },
        { M::tmFone, "(11) 98765-4321", "11987654321", "(11) 98765-4321" },
        { M::tmFone, "1132654321", "1132654321", "(11) 3265-4321" },
        { M::tmFone, "0800 123 4567", "08001234567", "0800-123-4567" },
        { M::tmIE, "110.042.490.114", "110042490114", "110042490114" },
        { M::tmIE, "isento", "ISENTO", "ISENTO" },
        { M::tmIE, "P-01100424.3/002", "P011004243002", "P011004243002" },
        { M::tmEmail, "  Frete@Empresa.COM.br ", "frete@empresa.com.br", "frete@empresa.com.br" },
        { M::tmDigitos, "5.102", "5102", "5102" },
    };
    for (const auto& c : casos) {
        const QString guardado = THelperMascara::doLimpa(c.mascara, c.digitado);
        EXPECT_EQ(guardado, c.guardado) << c.digitado.toStdString();
        // Formats the value just computed, not the expected one, so an error in cleaning shows up
        // in both checks.
        EXPECT_EQ(THelperMascara::doFormata(c.mascara, guardado), c.mostrado) << c.digitado.toStdString();
    }
}

// An empty result from doValida means accepted; any other text is the refusal to show to the user.
TEST(Mascaras, ChecagemNomeiaOCampoEAceitaSoOValido)
{
    // By the modulo 11 rule, 112223330001 gives the sum 102, remainder 3 and first digit 8, then
    // the sum 120, remainder 10 and second digit 1. So 81 passes and 82 fails. The CPF 11111111111
    // satisfies that arithmetic and must still be refused, as a repeated digit. In a list of
    // e-mails separated by semicolons each address is checked, and the refusal quotes the bad one.
    struct
    {
        M mascara;
        // The state matters for tmIE, whose check digits follow rules set by each state; the other
        // masks get an empty one.
        QString valor, uf;
        bool valido;
        // Only the beginning is compared, so the rest of a sentence may change without touching
        // the table.
        QString inicio; // start of the refusal
    } casos[] = {
        { M::tmCnpjCpf, "11222333000181", "", true, "" },
        { M::tmCnpjCpf, "11222333000182", "", false, "CNPJ/CPF inválido: o CNPJ" },
        { M::tmCnpjCpf, "12ABC34501DE35", "", true, "" }, // alphanumeric CNPJ with its check digits
        { M::tmCnpjCpf, "ABCDEFGH123456", "", false, "CNPJ/CPF inválido: o CNPJ" },
        { M::tmCnpjCpf, "12345678909", "", true, "" },
        { M::tmCnpjCpf, "12345678900", "", false, "CNPJ/CPF inválido: o CPF" },
        { M::tmCnpjCpf, "11111111111", "", false, "CNPJ/CPF inválido: o CPF" },
        { M::tmCnpjCpf, "1234567", "", false, "CNPJ/CPF inválido: informe" },
        { M::tmCep, "0131010", "", false, "CNPJ/CPF deve possuir 8 dígitos" },
        { M::tmFone, "987654321", "", false, "CNPJ/CPF inválido: informe o DDD" },
        { M::tmFone, "11987654321", "", true, "" },
        { M::tmIE, "110042490114", "SP", true, "" },
        { M::tmIE, "110042490115", "SP", false, "CNPJ/CPF inválida para a UF SP" },
        { M::tmIE, "ISENTO", "MG", true, "" },
        { M::tmEmail, "email-invalido", "", false, "CNPJ/CPF inválido: \"email-invalido\"" },
        { M::tmEmail, "a@b", "", false, "CNPJ/CPF inválido" },
        { M::tmEmail, "nome..x@empresa.com", "", false, "CNPJ/CPF inválido" },
        { M::tmEmail, "nf@empresa.com.br; contador@escritorio.com", "", true, "" },
        { M::tmEmail, "nf@empresa.com.br; contador", "", false, "CNPJ/CPF inválido: \"contador\"" },
    };
    for (const auto& c : casos) {
        // The same field name is passed for every mask, which is why even the CEP refusal begins
        // with CNPJ/CPF: the name comes from the argument, not from the mask.
        const QString recusa = THelperMascara::doValida(c.mascara, c.valor, "CNPJ/CPF", c.uf);
        EXPECT_EQ(recusa.isEmpty(), c.valido) << c.valor.toStdString() << ": " << recusa.toStdString();
        if (!c.valido) {
            EXPECT_TRUE(recusa.startsWith(c.inicio)) << c.valor.toStdString() << ": " << recusa.toStdString();
        }
    }
}

// Digits 1 to 3 give type E and 5 to 7 give S. Within each group the operation runs D, F, E, so
// 2102 gives E and F while 7101 gives S and E.
TEST(Mascaras, PrimeiroDigitoDoCfopDefineEntradaSaidaEUF)
{
    // The last two rows fix the fallback: a first digit outside both groups, as in 4102, and an
    // empty code both give empty strings.
    struct
    {
        const char* cfop;
        const char* tipo;
        const char* operacao;
    } casos[] = { { "1102", "E", "D" }, { "2102", "E", "F" }, { "3102", "E", "E" }, { "5098", "S", "D" },
        { "6102", "S", "F" }, { "7101", "S", "E" }, { "4102", "", "" }, { "", "", "" } };
    for (const auto& c : casos) {
        EXPECT_EQ(TfrmCfopCadastro::doTipoDoCfop(c.cfop), c.tipo) << c.cfop;
        EXPECT_EQ(TfrmCfopCadastro::doOperacaoDoCfop(c.cfop), c.operacao) << c.cfop;
    }
}

// Pins the folded form that searches compare. Stored text and search term must go through the same
// folding, or rows would stop matching.
TEST(Pesquisa, TermoDobradoSemAcentoCaixaOuPontuacao)
{
    EXPECT_EQ(THelperPesquisa::doNormaliza("devolução"), "DEVOLUCAO");
    // The dash goes but the spaces on both sides stay, hence two spaces in the result.
    EXPECT_EQ(THelperPesquisa::doNormaliza("São Paulo - SP"), "SAO PAULO  SP");
    EXPECT_EQ(THelperPesquisa::doNormaliza("11.222.333/0001-81"), "11222333000181");
    EXPECT_EQ(THelperPesquisa::doNormaliza("50%_off"), "50OFF"); // no LIKE wildcard survives
    // The apostrophe survives folding, so a folded term still cannot be pasted between SQL quotes.
    EXPECT_EQ(THelperPesquisa::doNormaliza("D'ÁGUA"), "D'AGUA");
    // Folds first and adds the wildcards afterwards; in the other order the folding would remove
    // them.
    EXPECT_EQ(THelperPesquisa::doContem("ç"), "%C%");
}

// Feeds raw engine messages to the translator and looks for the telling part of each sentence. The
// same failure worded by different engines must lead to the same advice.
TEST(ErrosBanco, TextosDosBancosViramFrasesEmPortugues)
{
    // Some entries differ only late in the text. Both I/O errors start alike, but failing to open
    // the file points to the settings, while no space left on the device means a full disk. For a
    // truncation reporting "expected length 150, actual 500", the sentence must quote 150, the
    // limit, and not the length that was sent.
    struct
    {
        const char* erro;
        const char* trecho; // part of the Portuguese sentence
    } casos[] = {
        { "violation of PRIMARY or UNIQUE KEY constraint \"PK_TB_CFOP\" on table \"TB_CFOP\"", "Já existe" },
        { "duplicate key value violates unique constraint \"tb_cfop_pkey\"", "Já existe" },
        { "UNIQUE constraint failed: TB_CFOP.CFOP", "Já existe" },
        { "arithmetic exception, numeric overflow, or string truncation string right truncation expected "
          "length 150, actual 500",
            "passa de 150 caracteres" },
        { "ERROR:  value too long for type character varying(8)", "passa de 8 caracteres" },
        { "violation of FOREIGN KEY constraint \"FK_PRODUTO_UNIDADE\" on table \"TB_PRODUTO\"", "em uso" },
        { "FOREIGN KEY constraint failed", "em uso" },
        { "I/O error during \"open\" operation for file \"/x/NOTIVO.FDB\" Error while trying to open file No such "
          "file or directory",
            "Configurações" },
        { "could not connect to server: Connection refused", "não responde" },
        { "FATAL:  database \"notivo\" does not exist", "não foi encontrado" },
        { "Your user name and password are not defined. Ask your database administrator", "usuário ou a senha" },
        { "lock conflict on no wait transaction", "outro computador" },
        { "Dynamic SQL Error SQL error code = -204 Table unknown TB_X", "ATUALIZAÇÕES" },
        { "ERROR:  relation \"tb_x\" does not exist", "ATUALIZAÇÕES" },
        { "Database already opened with engine instance, incompatible with current", "em uso por outro programa" },
        { "I/O error during \"write\" operation for file \"/x/NOTIVO.FDB\" Error while trying to write to file No "
          "space left on device",
            "disco do banco de dados está cheio" },
        { "database or disk is full", "disco do banco de dados está cheio" },
        { "Unable to execute query: attempt to store duplicate value (visible to active transactions) in unique index "
          "\"UX_IBPT_CODIGO\"",
            "Já existe" },
    };
    for (const auto& c : casos) {
        const QString m = THelperErroBanco::doTraduz(QString::fromUtf8(c.erro));
        EXPECT_TRUE(m.contains(QString::fromUtf8(c.trecho))) << c.erro << " -> " << m.toStdString();
    }
    // The window's own validation text is no database error; the empty result tells the caller
    // that there is nothing to translate.
    EXPECT_TRUE(THelperErroBanco::doTraduz("Informe o CFOP !").isEmpty());
    // The first 14 characters are the bracketed operation name, 11 letters and a space inside two
    // brackets, plus the space after it.
    EXPECT_EQ(THelperErroBanco::doMensagem("GRAVAR CFOP", "UNIQUE constraint failed: TB_CFOP.CFOP").left(14),
        "[GRAVAR CFOP] ");
}
