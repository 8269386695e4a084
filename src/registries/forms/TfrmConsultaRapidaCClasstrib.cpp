#include "TfrmConsultaRapidaCClasstrib.h"

#include "THelperControles.h"
#include "core/EErro.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TClientDataSetModel.h"
#include "registries/TServiceCstCClassTrib.h"

#include <QBrush>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace {
const char* const COLUNAS[] = { "CST", "DESCRICAO_CST", "CCLASSTRIB", "NOME_CCLASSTRIB" };
const char* const TITULOS[] = { "CST", "Descrição CST", "CClasstrib", "Nome CClasstrib" };

// The four columns of the search, inactive rows light red.
class TModeloCClassTrib : public TClientDataSetModel
{
public:
    TModeloCClassTrib(TClientDataSet& aCds, QObject* aPai)
        : TClientDataSetModel(aCds, aPai)
        , fCds(aCds)
    {
    }
    int columnCount(const QModelIndex& aPai = QModelIndex()) const override { return aPai.isValid() ? 0 : 4; }
    QVariant headerData(int aSecao, Qt::Orientation aOrientacao, int aPapel) const override
    {
        if (aOrientacao == Qt::Horizontal && aPapel == Qt::DisplayRole && aSecao >= 0 && aSecao < 4)
            return QString::fromUtf8(TITULOS[aSecao]);
        return TClientDataSetModel::headerData(aSecao, aOrientacao, aPapel);
    }
    QVariant data(const QModelIndex& aIndice, int aPapel) const override
    {
        if (!aIndice.isValid() || !fCds.Active())
            return QVariant();
        if (aPapel == Qt::BackgroundRole) {
            const TField* status = fCds.FindField(QStringLiteral("STATUS"));
            if (status && fCds.Valor(aIndice.row(), status->Index()).toInt() == 0)
                return QBrush(QColor(255, 200, 200));
            return QVariant();
        }
        if (aPapel != Qt::DisplayRole && aPapel != Qt::ToolTipRole)
            return QVariant();
        const TField* campo = fCds.FindField(QLatin1String(COLUNAS[aIndice.column()]));
        return campo ? fCds.Valor(aIndice.row(), campo->Index()).toString() : QVariant();
    }

private:
    TClientDataSet& fCds;
};
} // namespace

TfrmConsultaRapidaCClasstrib::TfrmConsultaRapidaCClasstrib(QWidget* aPai)
    : TfrmModalCadastro(QStringLiteral("Consulta de CST e CClassTrib"), aPai)
{
    setObjectName(QStringLiteral("frmConsultaRapidaCClasstrib"));
    auto caixa = [this](const char* aNome) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(aNome));
        connect(e, &QLineEdit::textChanged, this, &TfrmConsultaRapidaCClasstrib::Pesquisar);
        return e;
    };
    edtCST = caixa("edtCST");
    edtDescricaoCST = caixa("edtDescricaoCST");
    edtCClasstrib = caixa("edtCClasstrib");
    edtNomeCClasstrib = caixa("edtNomeCClasstrib");
    THelperControles::doSomenteDigitos(edtCST, 3);
    THelperControles::doSomenteDigitos(edtCClasstrib, 6);
    THelperControles::doMaiusculas(edtDescricaoCST);
    THelperControles::doMaiusculas(edtNomeCClasstrib);
    auto* filtros = new QGridLayout();
    const QList<QPair<QString, QLineEdit*>> rotulos = { { QStringLiteral("CST"), edtCST },
        { QStringLiteral("Descrição CST"), edtDescricaoCST }, { QStringLiteral("CClasstrib"), edtCClasstrib },
        { QStringLiteral("Nome CClasstrib"), edtNomeCClasstrib } };
    for (int i = 0; i < rotulos.size(); ++i) {
        filtros->addWidget(new QLabel(rotulos.at(i).first, this), 0, i);
        filtros->addWidget(rotulos.at(i).second, 1, i);
    }
    filtros->setColumnStretch(1, 2);
    filtros->setColumnStretch(3, 2);
    fConteudo->addLayout(filtros);

    fModelo = std::make_unique<TModeloCClassTrib>(cdsConsulta, this);
    cxGrid1 = new QTableView(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setModel(fModelo.get());
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->verticalHeader()->hide();
    cxGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    cxGrid1->horizontalHeader()->setStretchLastSection(true);
    cxGrid1->setColumnWidth(0, 60);
    cxGrid1->setColumnWidth(1, 260);
    cxGrid1->setColumnWidth(2, 90);
    cxGrid1->setMinimumSize(880, 360);
    fConteudo->addWidget(cxGrid1, 1);
    connect(cxGrid1, &QTableView::doubleClicked, this, [this] { sSpeedButton1Click(); });
    connect(
        cxGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& aAtual) {
            if (aAtual.isValid() && cdsConsulta.Active())
                cdsConsulta.SetRecNo(aAtual.row() + 1);
        });
    QPushButton* ok = doBotao(QStringLiteral("sSpeedButton1"), QStringLiteral("OK"));
    connect(ok, &QPushButton::clicked, this, &TfrmConsultaRapidaCClasstrib::sSpeedButton1Click);
}

TfrmConsultaRapidaCClasstrib::~TfrmConsultaRapidaCClasstrib() = default;

void TfrmConsultaRapidaCClasstrib::doTravaCST(const QString& aCst)
{
    edtCST->setText(aCst);
    edtCST->setReadOnly(true);
    edtCST->setEnabled(false);
}

void TfrmConsultaRapidaCClasstrib::showEvent(QShowEvent* aEvento)
{
    TfrmModalCadastro::showEvent(aEvento);
    Pesquisar();
    (edtCST->isEnabled() ? edtCST : edtCClasstrib)->setFocus();
}

void TfrmConsultaRapidaCClasstrib::Pesquisar()
{
    try {
        TServiceCstCClassTrib::doConsultaFull(edtCST->text().trimmed(), edtDescricaoCST->text().trimmed(), cdsConsulta,
            edtNomeCClasstrib->text().trimmed(), edtCClasstrib->text().trimmed());
        if (!cdsConsulta.IsEmpty())
            cxGrid1->selectRow(0);
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

void TfrmConsultaRapidaCClasstrib::sSpeedButton1Click()
{
    if (!cdsConsulta.Active() || cdsConsulta.IsEmpty())
        return;
    if (cdsConsulta.FieldByName(QStringLiteral("STATUS")).AsInteger() == 0) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ALERTA !"), QStringLiteral("Registro está INATIVO."));
        return;
    }
    accept();
}
