#include "TCampoCidade.h"

#include "core/EErro.h"
#include "core/TfrmWindowsAlert.h"
#include "data/THelperPesquisa.h"
#include "data/TdmDados.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QStringListModel>

namespace {
QString chave(const QString& aTexto) { return THelperPesquisa::doNormaliza(aTexto).simplified(); }
} // namespace

TCampoCidade::TCampoCidade(QWidget* aPai)
    : QLineEdit(aPai)
    , fCompleter(new QCompleter(this))
    , fModelo(new QStringListModel(this))
{
    setPlaceholderText(QStringLiteral("digite o nome da cidade e escolha na lista"));
    setToolTip(QStringLiteral("Digite parte do nome (acentos não importam) e escolha a cidade com as setas e Enter"));
    fCompleter->setModel(fModelo);
    fCompleter->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    fCompleter->setMaxVisibleItems(12);
    fCompleter->setWidget(this);
    connect(fCompleter, qOverload<const QString&>(&QCompleter::activated), this,
        [this](const QString& aTexto) { doEscolhe(doIndiceDoTexto(aTexto)); });
    connect(this, &QLineEdit::textEdited, this, &TCampoCidade::doTextoEditado);
    connect(this, &QLineEdit::editingFinished, this, [this] {
        // Left with a text that fits one city only: that city, written as the list writes it.
        if (fCodigo == 0 && !text().trimmed().isEmpty()) {
            const QStringList sugestoes = doSugestoes(text(), 2);
            if (sugestoes.size() == 1)
                doEscolhe(doIndiceDoTexto(sugestoes.first()));
        } else if (fCodigo > 0) {
            SetValor(fCodigo);
        }
    });
}

void TCampoCidade::doCarregaCidades()
{
    fCidades.clear();
    TdmDados* dm = TdmDados::Instancia();
    if (!dm)
        return;
    try {
        dm->doFiltraCidade(QString());
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
        return;
    }
    TClientDataSet& c = dm->cdsCidade;
    const TField* codigo = c.FindField(QStringLiteral("COD_IBGE"));
    const TField* descricao = c.FindField(QStringLiteral("DESCRICAO"));
    const TField* uf = c.FindField(QStringLiteral("ID_UF"));
    if (!c.Active() || !codigo || !descricao || !uf)
        return;
    fCidades.reserve(c.RecordCount());
    for (int i = 0; i < c.RecordCount(); ++i)
        doAdicionaCidade(c.Valor(i, codigo->Index()).toLongLong(), c.Valor(i, descricao->Index()).toString().trimmed(),
            c.Valor(i, uf->Index()).toString().trimmed());
    SetValor(fCodigo ? QVariant(fCodigo) : QVariant());
}

void TCampoCidade::doAdicionaCidade(qint64 aCodigo, const QString& aTexto, const QString& aUF)
{
    fCidades.push_back({ aCodigo, aTexto, aUF, chave(aTexto) });
}

QVariant TCampoCidade::Valor() const { return fCodigo > 0 ? QVariant(fCodigo) : QVariant(); }

void TCampoCidade::SetValor(const QVariant& aValor)
{
    bool ok = false;
    const qint64 codigo = aValor.isNull() ? 0 : aValor.toString().trimmed().toLongLong(&ok);
    fCodigo = 0;
    for (int i = 0; ok && i < fCidades.size(); ++i)
        if (fCidades.at(i).Codigo == codigo) {
            fCodigo = codigo;
            setText(fCidades.at(i).Texto);
            return;
        }
    clear();
}

QString TCampoCidade::doValida() const
{
    if (fCodigo == 0 && !text().trimmed().isEmpty())
        return QStringLiteral("CIDADE \"%1\" não encontrada: digite parte do nome e escolha a cidade na lista "
                              "(por exemplo SÃO PAULO - SP) !")
            .arg(text().trimmed());
    return QString();
}

QString TCampoCidade::UF() const
{
    for (const TCidade& c : fCidades)
        if (c.Codigo == fCodigo)
            return c.UF;
    return QString();
}

QStringList TCampoCidade::doSugestoes(const QString& aTexto, int aMaximo) const
{
    const QString procura = chave(aTexto);
    QStringList inicio, meio;
    if (procura.isEmpty())
        return {};
    for (const TCidade& c : fCidades) {
        if (c.Chave.startsWith(procura))
            inicio << c.Texto;
        else if (c.Chave.contains(procura))
            meio << c.Texto;
        if (inicio.size() >= aMaximo)
            break;
    }
    return (inicio + meio).mid(0, aMaximo);
}

int TCampoCidade::doIndiceDoTexto(const QString& aTexto) const
{
    const QString procura = chave(aTexto);
    for (int i = 0; i < fCidades.size(); ++i)
        if (fCidades.at(i).Chave == procura)
            return i;
    return -1;
}

void TCampoCidade::doEscolhe(int aIndice)
{
    if (aIndice < 0)
        return;
    fCodigo = fCidades.at(aIndice).Codigo;
    setText(fCidades.at(aIndice).Texto);
    Q_EMIT CidadeEscolhida(fCodigo);
}

void TCampoCidade::doTextoEditado(const QString& aTexto)
{
    const int exato = doIndiceDoTexto(aTexto);
    fCodigo = exato >= 0 ? fCidades.at(exato).Codigo : 0;
    const QStringList sugestoes = doSugestoes(aTexto);
    fModelo->setStringList(sugestoes);
    if (sugestoes.isEmpty() || exato >= 0)
        fCompleter->popup()->hide();
    else
        fCompleter->complete();
}
