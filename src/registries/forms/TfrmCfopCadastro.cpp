#include "TfrmCfopCadastro.h"

#include "TGrupoOpcoes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

TfrmCfopCadastro::TfrmCfopCadastro(TClientDataSet& aDts, QWidget* aPai)
    : TfrmPadraoCadastro(aDts, QStringLiteral("CFOP"), aPai)
{
    setObjectName(QStringLiteral("frmCfopCadastro"));
    doDefineTabela(QStringLiteral("TB_CFOP"), QStringLiteral("CFOP"), false);
    edtCfop = new QLineEdit(this);
    edtCfop->setObjectName(QStringLiteral("edtCfop"));
    edtCfop->setMaximumWidth(120);
    mmoDescricao = new QPlainTextEdit(this);
    mmoDescricao->setObjectName(QStringLiteral("mmoDescricao"));
    mmoDescricao->setFixedHeight(90);
    rgTipo = new TGrupoOpcoes(QStringLiteral("Entrada ou Saída"), 2, this);
    rgTipo->setObjectName(QStringLiteral("rgTipo"));
    rgTipo->doAdiciona(QStringLiteral("ENTRADA"), QStringLiteral("E"));
    rgTipo->doAdiciona(QStringLiteral("SAÍDA"), QStringLiteral("S"));
    rgOperacao = new TGrupoOpcoes(QStringLiteral("Tipo de Operação UF"), 3, this);
    rgOperacao->setObjectName(QStringLiteral("rgOperacao"));
    rgOperacao->doAdiciona(QStringLiteral("DENTRO"), QStringLiteral("D"));
    rgOperacao->doAdiciona(QStringLiteral("FORA"), QStringLiteral("F"));
    rgOperacao->doAdiciona(QStringLiteral("EXTERIOR"), QStringLiteral("E"));
    // Shown for what they are: consequences of the code.
    rgTipo->setEnabled(false);
    rgOperacao->setEnabled(false);
    auto* nota = new QLabel(QStringLiteral("Entrada/Saída e UF seguem o 1º dígito do CFOP: 1 e 5 dentro do estado, "
                                           "2 e 6 outro estado, 3 e 7 exterior."),
        this);
    nota->setWordWrap(true);
    nota->setStyleSheet(QStringLiteral("color: rgb(90,90,90);"));

    doCampo(QStringLiteral("CFOP"), edtCfop, QStringLiteral("CFOP"))
        .Mascara(TMascara::tmDigitos)
        .Tamanho(4, QStringLiteral("CFOP deve possuir 4 dígitos !"))
        .Chave()
        .Obrigatorio(QStringLiteral("Informe o CFOP !"))
        .Minimo(4, QStringLiteral("CFOP deve possuir 4 dígitos !"))
        .Regra([](const QVariant& aValor) {
            return doTipoDoCfop(aValor.toString()).isEmpty()
                ? QStringLiteral("CFOP inválido: o 1º dígito deve ser 1, 2 ou 3 (entrada) ou 5, 6 ou 7 (saída) !")
                : QString();
        })
        .Unico({ QStringLiteral("CFOP"), QStringLiteral("DESCRICAO") },
            QStringLiteral("Este CFOP já está cadastrado: %1 !"));
    doCampo(QStringLiteral("Descrição do CFOP"), mmoDescricao, QStringLiteral("DESCRICAO"))
        .Rotulo(QStringLiteral("DESCRIÇÃO DO CFOP"))
        .Mascara(TMascara::tmMaiusculas)
        .LinhaUnica()
        .Tamanho(1000)
        .Obrigatorio(QStringLiteral("Informe a DESCRIÇÃO DO CFOP !"));
    doAdicionaCampo(QString(), rgTipo);
    doAdicionaCampo(QString(), rgOperacao);
    doAdicionaCampo(QString(), nota);
    doVincula(rgTipo, QStringLiteral("TIPO"));
    doVincula(rgOperacao, QStringLiteral("OPERACAO"));
    connect(edtCfop, &QLineEdit::textChanged, this, &TfrmCfopCadastro::doAjustaGrupos);
}

QString TfrmCfopCadastro::doTipoDoCfop(const QString& aCfop)
{
    const QChar d = aCfop.trimmed().isEmpty() ? QChar() : aCfop.trimmed().at(0);
    if (d == QLatin1Char('1') || d == QLatin1Char('2') || d == QLatin1Char('3'))
        return QStringLiteral("E");
    if (d == QLatin1Char('5') || d == QLatin1Char('6') || d == QLatin1Char('7'))
        return QStringLiteral("S");
    return QString();
}

QString TfrmCfopCadastro::doOperacaoDoCfop(const QString& aCfop)
{
    const QChar d = aCfop.trimmed().isEmpty() ? QChar() : aCfop.trimmed().at(0);
    if (d == QLatin1Char('1') || d == QLatin1Char('5'))
        return QStringLiteral("D");
    if (d == QLatin1Char('2') || d == QLatin1Char('6'))
        return QStringLiteral("F");
    if (d == QLatin1Char('3') || d == QLatin1Char('7'))
        return QStringLiteral("E");
    return QString();
}

void TfrmCfopCadastro::doAposCarregar() { doAjustaGrupos(edtCfop->text()); }

void TfrmCfopCadastro::doAjustaGrupos(const QString& aCfop)
{
    const QString tipo = doTipoDoCfop(aCfop);
    if (tipo.isEmpty())
        return;
    rgTipo->SetValor(tipo);
    rgOperacao->SetValor(doOperacaoDoCfop(aCfop));
}
