#include "TfrmPadraoConsulta.h"

#include "TModeloConsulta.h"
#include "TfrmPadraoCadastro.h"
#include "core/EErro.h"
#include "core/TfrmWindowsAlert.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {
// Paints the Editar and Excluir cells as buttons.
class TDelegateBotao : public QStyledItemDelegate
{
public:
    TDelegateBotao(QColor aCor, QObject* aPai)
        : QStyledItemDelegate(aPai)
        , fCor(aCor)
    {
    }
    void paint(QPainter* aPintor, const QStyleOptionViewItem& aOpcao, const QModelIndex& aIndice) const override
    {
        aPintor->save();
        aPintor->setRenderHint(QPainter::Antialiasing);
        const QRect r = aOpcao.rect.adjusted(6, 3, -6, -3);
        aPintor->setPen(Qt::NoPen);
        aPintor->setBrush(fCor);
        aPintor->drawRoundedRect(r, 4, 4);
        aPintor->setPen(Qt::white);
        QFont f = aOpcao.font;
        f.setBold(true);
        aPintor->setFont(f);
        aPintor->drawText(r, Qt::AlignCenter, aIndice.data().toString());
        aPintor->restore();
    }

private:
    QColor fCor;
};

QPushButton* botao(const QString& aTexto, const QString& aNome, const QString& aCor, QWidget* aPai)
{
    auto* b = new QPushButton(aTexto, aPai);
    b->setObjectName(aNome);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; border: none;"
                                    " padding: 8px 18px; } QPushButton:hover { background: rgb(250,182,107); }")
                         .arg(aCor));
    return b;
}
} // namespace

void TGradeConsulta::paintEvent(QPaintEvent* aEvento)
{
    QTableView::paintEvent(aEvento);
    if (model() && model()->rowCount() == 0) {
        QPainter p(viewport());
        p.setPen(QColor(56, 56, 56));
        p.drawText(viewport()->rect().adjusted(0, 20, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
            QStringLiteral("Não existem registros"));
    }
}

TfrmPadraoConsulta::TfrmPadraoConsulta(QWidget* aPai)
    : QWidget(aPai)
    , fModelo(std::make_unique<TModeloConsulta>(cdsRegistro))
{
    cdsRegistro.OnNewRecord = [this](TClientDataSet& aCDS) { cdsRegistroNewRecord(aCDS); };
    setStyleSheet(QStringLiteral("#lblTitulo { color: rgb(20,58,116); font-size: 18px; font-weight: bold; }"
                                 "#lblPesquisar { color: rgb(56,56,56); font-weight: bold; }"
                                 "QHeaderView::section { background: rgb(20,58,116); color: white; padding: 4px;"
                                 " border: none; font-weight: bold; }"
                                 "QTableView { selection-background-color: rgb(250,182,107);"
                                 " selection-color: rgb(56,56,56); gridline-color: rgb(220,220,220); }"));
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(12, 12, 12, 12);

    auto* topo = new QHBoxLayout();
    lblTitulo = new QLabel(QStringLiteral("CADASTRO DE ..."), this);
    lblTitulo->setObjectName(QStringLiteral("lblTitulo"));
    topo->addWidget(lblTitulo, 1);
    sSpeedButton3
        = botao(QStringLiteral("FECHAR"), QStringLiteral("sSpeedButton3"), QStringLiteral("rgb(234,32,39)"), this);
    topo->addWidget(sSpeedButton3);
    raiz->addLayout(topo);

    auto* pesquisa = new QHBoxLayout();
    auto* caixa = new QVBoxLayout();
    auto* lblPesquisar = new QLabel(QStringLiteral("PESQUISAR"), this);
    lblPesquisar->setObjectName(QStringLiteral("lblPesquisar"));
    edtPesquisa = new QLineEdit(this);
    edtPesquisa->setObjectName(QStringLiteral("edtPesquisa"));
    edtPesquisa->setMinimumHeight(30);
    caixa->addWidget(lblPesquisar);
    caixa->addWidget(edtPesquisa);
    pesquisa->addLayout(caixa, 1);
    sSpeedButton1
        = botao(QStringLiteral("INCLUIR"), QStringLiteral("sSpeedButton1"), QStringLiteral("rgb(22,160,133)"), this);
    btnAtualizar
        = botao(QStringLiteral("ATUALIZAR"), QStringLiteral("btnAtualizar"), QStringLiteral("rgb(41,128,185)"), this);
    pesquisa->addWidget(sSpeedButton1, 0, Qt::AlignBottom);
    pesquisa->addWidget(btnAtualizar, 0, Qt::AlignBottom);
    raiz->addLayout(pesquisa);

    cxGrid1 = new TGradeConsulta(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setModel(fModelo.get());
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid1->verticalHeader()->hide();
    cxGrid1->verticalHeader()->setDefaultSectionSize(28);
    cxGrid1->horizontalHeader()->setHighlightSections(false);
    cxGrid1->setShowGrid(true);
    raiz->addWidget(cxGrid1, 1);

    // The search box shows and searches in upper case, as the registries store their texts.
    connect(edtPesquisa, &QLineEdit::textChanged, this, [this](const QString& aTexto) {
        const QString maiusculo = aTexto.toUpper();
        if (maiusculo != aTexto) {
            const int pos = edtPesquisa->cursorPosition();
            edtPesquisa->setText(maiusculo); // runs this handler again with the upper-case text
            edtPesquisa->setCursorPosition(pos);
            return;
        }
        doPesquisar();
    });
    connect(sSpeedButton1, &QPushButton::clicked, this, &TfrmPadraoConsulta::sSpeedButton1Click);
    connect(btnAtualizar, &QPushButton::clicked, this, &TfrmPadraoConsulta::btnAtualizarClick);
    connect(sSpeedButton3, &QPushButton::clicked, this, &TfrmPadraoConsulta::sSpeedButton3Click);
    connect(cxGrid1, &QTableView::clicked, this, [this](const QModelIndex& aIndice) {
        if (aIndice.column() == ColunaEditar())
            doEditar(aIndice.row());
        else if (aIndice.column() == ColunaExcluir())
            doExcluir(aIndice.row());
    });
    connect(cxGrid1, &QTableView::doubleClicked, this, [this](const QModelIndex& aIndice) {
        if (aIndice.column() < ColunaEditar())
            doEditar(aIndice.row());
    });
}

TfrmPadraoConsulta::~TfrmPadraoConsulta() { cxGrid1->setModel(nullptr); }

int TfrmPadraoConsulta::ColunaEditar() const { return static_cast<int>(fModelo->Colunas().size()); }

int TfrmPadraoConsulta::ColunaExcluir() const { return ColunaEditar() + 1; }

void TfrmPadraoConsulta::doDefineTitulo(const QString& aTitulo, const QString& aDica)
{
    lblTitulo->setText(aTitulo);
    edtPesquisa->setPlaceholderText(aDica);
    edtPesquisa->setToolTip(aDica);
}

void TfrmPadraoConsulta::doDefineColunas(const QList<TColunaGrade>& aColunas)
{
    fModelo->SetColunas(aColunas);
    cxGrid1->setItemDelegateForColumn(ColunaEditar(), new TDelegateBotao(QColor(41, 128, 185), cxGrid1));
    cxGrid1->setItemDelegateForColumn(ColunaExcluir(), new TDelegateBotao(QColor(234, 32, 39), cxGrid1));
    doAjustaColunas();
}

void TfrmPadraoConsulta::doAjustaColunas()
{
    QHeaderView* h = cxGrid1->horizontalHeader();
    const auto& colunas = fModelo->Colunas();
    for (int i = 0; i < colunas.size(); ++i) {
        if (colunas.at(i).Largura > 0) {
            h->setSectionResizeMode(i, QHeaderView::Fixed);
            h->resizeSection(i, colunas.at(i).Largura);
        } else {
            h->setSectionResizeMode(i, QHeaderView::Stretch);
        }
    }
    h->setSectionResizeMode(ColunaEditar(), QHeaderView::Fixed);
    h->resizeSection(ColunaEditar(), 90);
    h->setSectionResizeMode(ColunaExcluir(), QHeaderView::Fixed);
    h->resizeSection(ColunaExcluir(), 90);
}

void TfrmPadraoConsulta::doMostraErroPesquisa(const QString& aMensagem)
{
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), aMensagem);
}

void TfrmPadraoConsulta::doPesquisar()
{
    try {
        if (cdsRegistro.Active() && cdsRegistro.State() != TDataSetState::dsBrowse)
            cdsRegistro.Cancel();
        // A failed query leaves the rows of the last search in the grid.
        doConsultar(edtPesquisa->text());
        fPesquisou = true;
        doAjustaColunas();
    } catch (const std::exception& e) {
        doMostraErroPesquisa(MensagemDe(e));
    }
}

void TfrmPadraoConsulta::showEvent(QShowEvent* aEvento)
{
    QWidget::showEvent(aEvento);
    if (!fPesquisou)
        doPesquisar();
}

void TfrmPadraoConsulta::cdsRegistroNewRecord(TClientDataSet&) { }

void TfrmPadraoConsulta::sSpeedButton1Click() { doAbreCadastro(true); }

void TfrmPadraoConsulta::btnAtualizarClick() { doPesquisar(); }

void TfrmPadraoConsulta::sSpeedButton3Click() { emit FecharSolicitado(objectName()); }

void TfrmPadraoConsulta::doEditar(int aLinha)
{
    if (aLinha < 0 || aLinha >= cdsRegistro.RecordCount())
        return;
    cdsRegistro.SetRecNo(aLinha + 1);
    doAbreCadastro(false);
}

void TfrmPadraoConsulta::doAbreCadastro(bool aInserindo)
{
    try {
        if (!cdsRegistro.Active())
            doPesquisar();
        if (!cdsRegistro.Active())
            return;
        std::unique_ptr<TfrmPadraoCadastro> frm(doCriaCadastro());
        if (aInserindo)
            cdsRegistro.Append();
        else
            cdsRegistro.Edit();
        frm->fInserindo = aInserindo;
        const int resultado = frm->exec();
        frm.reset();
        if (resultado == QDialog::Accepted) {
            doPesquisar();
        } else if (cdsRegistro.State() != TDataSetState::dsBrowse) {
            cdsRegistro.Cancel();
        } else {
            // A failed write left a posted row that the database does not hold: read the table again.
            doPesquisar();
        }
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}

void TfrmPadraoConsulta::doExcluir(int aLinha)
{
    if (aLinha < 0 || aLinha >= cdsRegistro.RecordCount())
        return;
    cdsRegistro.SetRecNo(aLinha + 1);
    if (TfrmWindowsAlert::doExibeConfirmation(
            QStringLiteral("CONFIRMAÇÃO"), QStringLiteral("Deseja Excluir esse Registro ?"))
        != TModalResult::mrYes)
        return;
    try {
        doExcluirRegistro();
        cdsRegistro.Delete();
        cdsRegistro.MergeChangeLog();
    } catch (const std::exception& e) {
        // A refused delete (a row still in use, a lost connection) leaves the row where it is.
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
    }
}
