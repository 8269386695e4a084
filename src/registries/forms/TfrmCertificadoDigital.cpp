#include "TfrmCertificadoDigital.h"

#include "core/EErro.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TClientDataSetModel.h"
#include "registries/TServiceCertificado.h"

#include <QBrush>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

std::function<TListaCertificados()> TfrmCertificadoDigital::fListarCertificados = &TServiceCertificado::doListarStore;
std::function<QDate()> TfrmCertificadoDigital::fHoje = [] { return QDate::currentDate(); };

namespace {
// Colours by the expiry date: expired light red, expiring today yellow with white text.
class TModeloCertificados : public TClientDataSetModel
{
public:
    TModeloCertificados(TClientDataSet& aCds, QObject* aPai)
        : TClientDataSetModel(aCds, aPai)
        , fCds(aCds)
    {
    }
    QVariant data(const QModelIndex& aIndice, int aPapel) const override
    {
        if (aPapel == Qt::BackgroundRole || aPapel == Qt::ForegroundRole) {
            const int coluna = fCds.FieldByName(QStringLiteral("VENCIMENTO")).Index();
            const QDate venc
                = QDate::fromString(fCds.Valor(aIndice.row(), coluna).toString(), QStringLiteral("dd/MM/yyyy"));
            const QDate hoje = TfrmCertificadoDigital::fHoje();
            if (venc.isValid() && venc == hoje)
                return aPapel == Qt::BackgroundRole ? QBrush(QColor(230, 200, 0)) : QBrush(Qt::white);
            if (venc.isValid() && venc < hoje && aPapel == Qt::BackgroundRole)
                return QBrush(QColor(255, 200, 200));
        }
        return TClientDataSetModel::data(aIndice, aPapel);
    }

private:
    TClientDataSet& fCds;
};
} // namespace

TfrmCertificadoDigital::TfrmCertificadoDigital(QWidget* aPai)
    : TfrmModalCadastro(QStringLiteral("CERTIFICADOS DIGITAIS INSTALADOS"), aPai)
{
    setObjectName(QStringLiteral("frmCertificadoDigital"));
    const struct
    {
        const char* Campo;
        int Tamanho;
        const char* Titulo;
    } campos[] = { { "SERIE", 50, "Nº DE SÉRIE" }, { "RAZAO_SOCIAL", 200, "RAZÃO SOCIAL" }, { "CNPJ", 20, "CNPJ" },
        { "VENCIMENTO", 15, "VALIDADE" }, { "CERTIFICADORA", 100, "CERTIFICADORA" } };
    for (const auto& c : campos)
        cdsCertificado.AddField(QLatin1String(c.Campo), TFieldType::ftString, c.Tamanho).DisplayLabel
            = QString::fromUtf8(c.Titulo);
    cdsCertificado.CreateDataSet();
    fModelo = std::make_unique<TModeloCertificados>(cdsCertificado, this);
    cxGrid1 = new QTableView(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setModel(fModelo.get());
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->verticalHeader()->hide();
    cxGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    cxGrid1->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    cxGrid1->setMinimumSize(820, 260);
    fConteudo->addWidget(cxGrid1);
    connect(cxGrid1, &QTableView::doubleClicked, this, [this] { sSpeedButton1Click(); });
    connect(
        cxGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& aAtual) {
            if (aAtual.isValid())
                cdsCertificado.SetRecNo(aAtual.row() + 1);
        });
    QPushButton* ok = doBotao(QStringLiteral("sSpeedButton1"), QStringLiteral("OK"));
    connect(ok, &QPushButton::clicked, this, &TfrmCertificadoDigital::sSpeedButton1Click);
}

TfrmCertificadoDigital::~TfrmCertificadoDigital() = default;

void TfrmCertificadoDigital::showEvent(QShowEvent* aEvento)
{
    if (!fCarregado) {
        fCarregado = true;
        try {
            cdsCertificado.EmptyDataSet();
            for (const TDadosCertificado& d : fListarCertificados()) {
                if (d.CNPJ.trimmed().isEmpty())
                    continue;
                cdsCertificado.Append();
                cdsCertificado.FieldByName(QStringLiteral("SERIE")).SetValue(d.NumeroSerie);
                cdsCertificado.FieldByName(QStringLiteral("RAZAO_SOCIAL")).SetValue(d.RazaoSocial);
                cdsCertificado.FieldByName(QStringLiteral("CNPJ")).SetValue(d.CNPJ);
                cdsCertificado.FieldByName(QStringLiteral("VENCIMENTO"))
                    .SetValue(d.DataVenc.date().toString(QStringLiteral("dd/MM/yyyy")));
                cdsCertificado.FieldByName(QStringLiteral("CERTIFICADORA")).SetValue(d.Certificadora);
                cdsCertificado.Post();
            }
            cdsCertificado.First();
            if (!cdsCertificado.IsEmpty())
                cxGrid1->selectRow(0);
        } catch (const std::exception& e) {
            TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
        }
    }
    TfrmModalCadastro::showEvent(aEvento);
}

QString TfrmCertificadoDigital::NumeroSerie() const
{
    return cdsCertificado.IsEmpty() ? QString() : cdsCertificado.FieldByName(QStringLiteral("SERIE")).AsString();
}

void TfrmCertificadoDigital::sSpeedButton1Click()
{
    if (cdsCertificado.IsEmpty())
        return;
    accept();
}
