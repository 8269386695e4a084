#include "TChaveNFe.h"

#include "TNFeXmlWriter.h"
#include "fiscal/EFiscalNFe.h"
#include "fiscal/model/TNFe.h"

#include <QRandomGenerator>

namespace {
QString SoCaracteresChave(const QString& aTexto)
{
    QString r;
    r.reserve(aTexto.size());
    for (QChar c : aTexto) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            r += c;
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            r += c.toUpper();
    }
    return r;
}

QString Zeros(qint64 aValor, int aTamanho)
{
    return QString::number(aValor).rightJustified(aTamanho, QLatin1Char('0'), true);
}
}

QString TChaveNFe::GerarChave(int aUF,
    const QDate& aEmissao,
    const QString& aCNPJCPF,
    int aModelo,
    int aSerie,
    int aNumero,
    int aTipoEmissao,
    int aCodigo)
{
    const QString anoMes = aEmissao.isValid() ? aEmissao.toString(QStringLiteral("yyMM")) : QStringLiteral("0000");
    const QString chave43 = Zeros(aUF, 2) + anoMes
        + SoCaracteresChave(aCNPJCPF).rightJustified(14, QLatin1Char('0'), true) + Zeros(aModelo, 2) + Zeros(aSerie, 3)
        + Zeros(aNumero, 9) + Zeros(aTipoEmissao, 1) + Zeros(aCodigo, 8);
    return chave43 + QString::number(CalcularDV(chave43));
}

int TChaveNFe::CalcularDV(const QString& aChave43)
{
    int soma = 0;
    int peso = 2;
    for (qsizetype i = aChave43.size() - 1; i >= 0; --i) {
        soma += (aChave43[i].unicode() - 48) * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int resto = soma % 11;
    return resto <= 1 ? 0 : 11 - resto;
}

bool TChaveNFe::IsChaveValida(const QString& aChave)
{
    if (aChave.size() != 44 || SoCaracteresChave(aChave) != aChave)
        return false;
    return aChave[43].digitValue() == CalcularDV(aChave.left(43));
}

bool TChaveNFe::IsCodigoProibido(int aCodigo, int aNumero)
{
    static constexpr int proibidos[]
        = { 0, 11111111, 22222222, 33333333, 44444444, 55555555, 66666666, 77777777, 88888888, 99999999, 12345678,
              23456789, 34567890, 45678901, 56789012, 67890123, 78901234, 89012345, 90123456, 1234567 };
    if (aCodigo == aNumero)
        return true;
    for (int p : proibidos)
        if (aCodigo == p)
            return true;
    return false;
}

int TChaveNFe::SortearCodigo(int aNumero, const std::function<int()>& aSorteio)
{
    for (;;) {
        const int codigo = aSorteio ? aSorteio() : static_cast<int>(QRandomGenerator::system()->bounded(99999999));
        if (!IsCodigoProibido(codigo, aNumero))
            return codigo;
    }
}

namespace {
// The CNPJ/CPF of the key: the emitter's, or the tax office's of a document it issued.
QString CNPJCPFDaChave(const TNFe& aNFe)
{
    return aNFe.avulsa.CNPJ.trimmed().isEmpty() ? aNFe.emit.CNPJCPF : aNFe.avulsa.CNPJ;
}
// The year and month of the key are those dhEmi shows: the emission's date in the emitter's state.
QDate DataDaEmissao(const TNFe& aNFe)
{
    return TNFeXmlWriter::NoFuso(aNFe.ide.dhEmi, TNFeXmlWriter::OffsetUTCdaUF(aNFe.emit.enderEmit.UF)).date();
}
}

void TChaveNFe::CalcularChave(TNFe& aNFe)
{
    const QString cnpjcpf = CNPJCPFDaChave(aNFe);
    qint64 codigo = aNFe.ide.cNF;
    if (codigo == 0 || codigo == -1)
        codigo = SortearCodigo(static_cast<int>(aNFe.ide.nNF));
    else if (codigo < 0)
        codigo = 0;
    const QString chave = GerarChave(static_cast<int>(aNFe.ide.cUF), DataDaEmissao(aNFe), cnpjcpf,
        static_cast<int>(aNFe.ide.mod), static_cast<int>(aNFe.ide.serie), static_cast<int>(aNFe.ide.nNF),
        CodigoDe(aNFe.ide.tpEmis)[0] - '0', static_cast<int>(codigo));
    aNFe.infNFe.ID = QStringLiteral("NFe") + chave;
    aNFe.ide.cDV = chave.right(1).toInt();
    aNFe.ide.cNF = chave.mid(35, 8).toLongLong();
}

QList<TChaveNFe::TDivergencia> TChaveNFe::ConferirChave(const TNFe& aNFe)
{
    QList<TDivergencia> r;
    if (aNFe.infNFe.ID.isEmpty())
        return r;
    const QString campos = GerarChave(static_cast<int>(aNFe.ide.cUF), DataDaEmissao(aNFe), CNPJCPFDaChave(aNFe),
        static_cast<int>(aNFe.ide.mod), static_cast<int>(aNFe.ide.serie), static_cast<int>(aNFe.ide.nNF),
        CodigoDe(aNFe.ide.tpEmis)[0] - '0', static_cast<int>(aNFe.ide.cNF))
                               .left(43);
    const QString informada = QString::number(aNFe.ide.cDV);
    if (aNFe.infNFe.ID != QStringLiteral("NFe") + campos + informada)
        r.append({ 502,
            QStringLiteral("Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos campos "
                           "correspondentes") });
    if (aNFe.ide.cDV != CalcularDV(campos))
        r.append({ 253, QStringLiteral("Rejeição: Digito Verificador da chave de acesso composta inválida") });
    return r;
}

void TChaveNFe::ExigirChaveConforme(const TNFe& aNFe)
{
    const QList<TDivergencia> d = ConferirChave(aNFe);
    if (!d.isEmpty())
        throw EFiscalNFe(
            QStringLiteral("%1 - %2 [chNFe: %3]").arg(d.first().cStat).arg(d.first().xMotivo, aNFe.infNFe.ID.mid(3)));
}
