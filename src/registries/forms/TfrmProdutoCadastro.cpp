/*
 * Builds the product edit window: identification fields on top, tax tabs below, and most controls
 * tied through doVincula to columns of the dataset dts. The constructor creates every control, so
 * that the code lists can be loaded on the first show and the record placed over them.
 * doAposCarregar then fills what has no binding: the emitter, default modalities and the reform
 * texts. The two reform codes are checked when the user leaves them and again by doValidar, with
 * fVerificando stopping one check from starting another. Saving depends on doValidar having moved
 * the controls into dts before doGravar passes it to TServiceProduto.
 */
#include "TfrmProdutoCadastro.h"

#include "THelperControles.h"
#include "TfrmConsultaRapidaCClasstrib.h"
#include "core/EErro.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TdmDados.h"
#include "registries/TServiceCliente.h"
#include "registries/TServiceCstCClassTrib.h"
#include "registries/TServiceEmissor.h"
#include "registries/TServiceProduto.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

// Returns true when the user accepted a row, which is then the single row of aEscolha. It is a
// static std::function and not a plain method, so another function can stand in and
// doEscolheCClassTrib can run without a modal dialog.
std::function<bool(QWidget*, const QString&, TClientDataSet&)> TfrmProdutoCadastro::fConsultaRapida
    = [](QWidget* aPai, const QString& aCstTravado, TClientDataSet& aEscolha) {
          // The dialog and its dataset are destroyed when the function returns, which is why the
          // row is copied into aEscolha instead of being referred to.
          TfrmConsultaRapidaCClasstrib frm(aPai);
          // An empty CST leaves the dialog unlocked: btnCSTClick passes none, btnCClasstribClick
          // passes the code already typed.
          if (!aCstTravado.isEmpty())
              frm.doTravaCST(aCstTravado);
          // Accepting with an empty grid counts as no choice, since there would be no current row
          // to copy.
          if (frm.exec() != QDialog::Accepted || frm.cdsConsulta.IsEmpty())
              return false;
          // The chosen row alone.
          aEscolha.ClearFields();
          // The fields are added in the dialog's order, so the same index addresses the same
          // column in both datasets when the values are copied below.
          for (int i = 0; i < frm.cdsConsulta.FieldCount(); ++i) {
              const TField& f = frm.cdsConsulta.Fields(i);
              aEscolha.AddField(f.FieldName, f.DataType, f.Size, f.Precision);
          }
          aEscolha.CreateDataSet();
          aEscolha.Append();
          // The values come from the row that is current in the dialog, and must be set between
          // Append and Post.
          for (int i = 0; i < frm.cdsConsulta.FieldCount(); ++i)
              aEscolha.Fields(i).SetValue(frm.cdsConsulta.Fields(i).Value());
          aEscolha.Post();
          return true;
      };

namespace {
// The object name is more than a label: doEscolheCClassTrib finds the reduction fields by it.
QLineEdit* edit(const char* aNome, QWidget* aPai)
{
    auto* e = new QLineEdit(aPai);
    e->setObjectName(QLatin1String(aNome));
    return e;
}

// The combo is returned empty. Its items are added by the tab code, by doPreencheModalidades or,
// for lists read from the database, by showEvent.
QComboBox* lista(const char* aNome, QWidget* aPai)
{
    auto* c = new QComboBox(aPai);
    c->setObjectName(QLatin1String(aNome));
    c->setMaxVisibleItems(20);
    return c;
}

// Adding a control to the layout also makes it a child of the new row widget, whatever parent it
// was created with, so the row owns and destroys it.
QWidget* linha(QWidget* aPai, std::initializer_list<QWidget*> aControles)
{
    auto* w = new QWidget(aPai);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    for (QWidget* c : aControles)
        l->addWidget(c);
    return w;
}

// With a parent the layout is installed on it at once. With nullptr the caller must add it to
// another layout, as the ICMS and reform tabs do because their page already has a grid.
QFormLayout* formulario(QWidget* aPai)
{
    auto* f = new QFormLayout(aPai);
    f->setLabelAlignment(Qt::AlignRight);
    return f;
}

// A code list of the reference data module into a combo: value column, shown column.
void encher(QComboBox* aCombo, const TClientDataSet& aCds, const char* aCodigo, const char* aTexto)
{
    // Clearing comes before the checks, so a dataset that is not open or lacks one of the columns
    // leaves the list empty instead of showing old items.
    aCombo->clear();
    if (!aCds.Active())
        return;
    const TField* codigo = aCds.FindField(QLatin1String(aCodigo));
    const TField* texto = aCds.FindField(QLatin1String(aTexto));
    if (!codigo || !texto)
        return;
    // The text is what the user sees and the code travels as item data. Reading by row and column
    // index works on the const dataset without moving its current row, which other code may rely
    // on.
    for (int i = 0; i < aCds.RecordCount(); ++i)
        aCombo->addItem(aCds.Valor(i, texto->Index()).toString(), aCds.Valor(i, codigo->Index()));
}

// Numbers only (decimal comma or point), so a value is never refused for its letters.
void numerico(QLineEdit* aEdit)
{
    // Up to 12 digits, then optionally one separator and up to 4 decimals. "1234,5678" and an
    // empty field pass; "1.234,56" does not, because a thousands separator uses up the one
    // separator allowed, and neither does a minus sign.
    static const QRegularExpression forma(QStringLiteral("^\\d{0,12}([.,]\\d{0,4})?$"));
    aEdit->setValidator(new QRegularExpressionValidator(forma, aEdit));
}
} // namespace

// Creates, restricts and binds a number field in one step, so the tabs just place the returned
// control. The pointer is not kept in a member; later the field is reached through its binding or
// its object name.
QLineEdit* TfrmProdutoCadastro::doDecimal(const char* aNome, const char* aCampo, QWidget* aPai)
{
    QLineEdit* e = edit(aNome, aPai);
    numerico(e);
    e->setMaximumWidth(120);
    e->setAlignment(Qt::AlignRight);
    doVincula(e, QLatin1String(aCampo));
    return e;
}

TfrmProdutoCadastro::TfrmProdutoCadastro(TClientDataSet& aDts, QWidget* aPai)
    : TfrmPadraoCadastro(aDts, QStringLiteral("PRODUTO"), aPai)
{
    setObjectName(QStringLiteral("frmProdutoCadastro"));
    doDefineTabela(QStringLiteral("TB_PRODUTO"), QStringLiteral("ID_PRODUTO"), true);
    // The top block is added before the tab widget, which is what places it above the tabs.
    doCriaTopo();

    pgcProduto = new QTabWidget(this);
    pgcProduto->setObjectName(QStringLiteral("pgcProduto"));
    doAdicionaCampo(QString(), pgcProduto);

    // The order of these calls is the order of the tabs: ICMS comes first, the page doAposCarregar
    // opens, and the reform page must stay last.
    doCriaAbaIcms();
    doCriaAbaCfop();
    doCriaAbasPisCofins();
    doCriaAbaIpi();
    doCriaAbaCombustivel();
    doCriaAbaInfoProduto();
    doCriaAbaReforma();
    // Needs the two modality combos, so it cannot run before doCriaAbaIcms.
    doPreencheModalidades();
    // editingFinished comes with Enter or when the field loses focus. The bool results of both
    // checks are dropped here; doValidar calls the same methods and uses them.
    connect(edtRefCST, &QLineEdit::editingFinished, this, [this] { edtRefCSTExit(); });
    connect(edtRefCClasstrib, &QLineEdit::editingFinished, this, [this] { edtRefCClasstribExit(); });
    connect(btnCST, &QPushButton::clicked, this, &TfrmProdutoCadastro::btnCSTClick);
    connect(btnCClasstrib, &QPushButton::clicked, this, &TfrmProdutoCadastro::btnCClasstribClick);
    setMinimumWidth(1000);
}

// the product: codes, description, value and units above the tabs
void TfrmProdutoCadastro::doCriaTopo()
{
    auto* topo = new QWidget(this);
    auto* gTopo = new QGridLayout(topo);
    gTopo->setContentsMargins(0, 0, 0, 0);
    edtCodigo = edit("edtCodigo", topo);
    cmbEscalaRelevante = lista("cmbEscalaRelevante", topo);
    // A fixed list, so it is filled here and not in showEvent. The text shown is also the item
    // data.
    for (const char* e : { "NENHUM", "SIM", "NAO" })
        cmbEscalaRelevante->addItem(QLatin1String(e), QLatin1String(e));
    edtCnpjFabricante = edit("edtCnpjFabricante", topo);
    THelperControles::doMascara(edtCnpjFabricante, TMascara::tmCnpj);
    edtGtin = edit("edtGtin", topo);
    edtDescricao = edit("edtDescricao", topo);
    edtValorUnitario = edit("edtValorUnitario", topo);
    edtValorUnitario->setAlignment(Qt::AlignRight);
    edtNcm = edit("edtNcm", topo);
    edtExtipi = edit("edtExtipi", topo);
    edtCest = edit("edtCest", topo);
    cmbUnd = lista("cmbUnd", topo);
    cmbUndTributavel = lista("cmbUndTributavel", topo);
    edtQtdeTributavel = edit("edtQtdeTributavel", topo);
    edtQtdeTributavel->setAlignment(Qt::AlignRight);
    numerico(edtQtdeTributavel);
    numerico(edtValorUnitario);
    // The one control of this block without a binding: doAposCarregar selects its item, and
    // doGravar reads it through doEmissorEscolhido.
    cmbEmpresaEmissora = lista("cmbEmpresaEmissora", topo);
    // The captions hold accented letters, so they are decoded as UTF-8; QLatin1String would garble
    // them.
    auto rotulo = [topo](const char* aTexto) { return new QLabel(QString::fromUtf8(aTexto), topo); };
    // Captions sit on the even grid rows and each field on the row below its caption, so a new
    // field needs a pair of rows.
    gTopo->addWidget(rotulo("Cód. Interno"), 0, 0);
    gTopo->addWidget(edtCodigo, 1, 0);
    gTopo->addWidget(rotulo("Escala Relevante"), 0, 1);
    gTopo->addWidget(cmbEscalaRelevante, 1, 1);
    gTopo->addWidget(rotulo("CNPJ Fabricante"), 0, 2);
    gTopo->addWidget(edtCnpjFabricante, 1, 2);
    gTopo->addWidget(rotulo("Código de Barra"), 0, 3);
    gTopo->addWidget(edtGtin, 1, 3);
    gTopo->addWidget(rotulo("Empresa Emissora"), 0, 4);
    gTopo->addWidget(cmbEmpresaEmissora, 1, 4);
    gTopo->addWidget(rotulo("Descrição do Produto"), 2, 0, 1, 3);
    gTopo->addWidget(edtDescricao, 3, 0, 1, 3);
    gTopo->addWidget(rotulo("Valor Unitário"), 2, 3);
    gTopo->addWidget(edtValorUnitario, 3, 3);
    gTopo->addWidget(rotulo("Qtde Tributável"), 2, 4);
    gTopo->addWidget(edtQtdeTributavel, 3, 4);
    gTopo->addWidget(rotulo("NCM"), 4, 0);
    gTopo->addWidget(edtNcm, 5, 0);
    gTopo->addWidget(rotulo("EXTIPI"), 4, 1);
    gTopo->addWidget(edtExtipi, 5, 1);
    gTopo->addWidget(rotulo("CEST"), 4, 2);
    gTopo->addWidget(edtCest, 5, 2);
    gTopo->addWidget(rotulo("Und de Venda"), 4, 3);
    gTopo->addWidget(cmbUnd, 5, 3);
    gTopo->addWidget(rotulo("Und Tributável"), 4, 4);
    gTopo->addWidget(cmbUndTributavel, 5, 4);
    doAdicionaCampo(QString(), topo);

    doVincula(edtCodigo, QStringLiteral("CODIGO")).Mascara(TMascara::tmMaiusculas).Tamanho(60);
    doVincula(cmbEscalaRelevante, QStringLiteral("ESCALA_RELEVANTE"));
    doVincula(edtCnpjFabricante, QStringLiteral("CNPJ_FABRICANTE"));
    // This code takes the upper-case text mask and not tmDigitos: an NF-e writes the words SEM
    // GTIN for a product without a bar code.
    doVincula(edtGtin, QStringLiteral("GTIN")).Mascara(TMascara::tmMaiusculas);
    doVincula(edtDescricao, QStringLiteral("DESCRICAO")).Mascara(TMascara::tmMaiusculas).Tamanho(120);
    doVincula(edtValorUnitario, QStringLiteral("VL_UNITARIO"));
    doVincula(edtNcm, QStringLiteral("NCM")).Mascara(TMascara::tmDigitos).Tamanho(8);
    doVincula(edtExtipi, QStringLiteral("EXTIPI")).Mascara(TMascara::tmDigitos).Tamanho(14);
    doVincula(edtCest, QStringLiteral("CEST")).Mascara(TMascara::tmDigitos).Tamanho(7);
    doVincula(cmbUnd, QStringLiteral("UND"));
    doVincula(cmbUndTributavel, QStringLiteral("UND_TRIBUTAVEL"));
    doVincula(edtQtdeTributavel, QStringLiteral("QUANTIDADE_TRIBUTAVEL"));
}

void TfrmProdutoCadastro::doCriaAbaIcms()
{
    auto* icms = new QWidget(pgcProduto);
    auto* gIcms = new QGridLayout(icms);
    // Created without a parent because the page already has gIcms as its layout; addLayout below
    // takes ownership.
    auto* fOrigem = formulario(nullptr);
    cmbOrigem = lista("cmbOrigem", icms);
    cmbCst = lista("cmbCst", icms);
    fOrigem->addRow(QStringLiteral("Origem da Mercadoria"), cmbOrigem);
    fOrigem->addRow(QStringLiteral("CST/CSOSN"), cmbCst);
    gIcms->addLayout(fOrigem, 0, 0, 1, 2);
    doVincula(cmbOrigem, QStringLiteral("ORIGEM"));
    doVincula(cmbCst, QStringLiteral("CST"));
    auto* gProprio = new QGroupBox(QStringLiteral("ICMS Próprio"), icms);
    auto* fProprio = formulario(gProprio);
    fProprio->addRow(QStringLiteral("% B.C."), doDecimal("edtIcmsBase", "ICMS_BASE", gProprio));
    fProprio->addRow(QStringLiteral("% ICMS"), doDecimal("edtIcmsAliquota", "ICMS_ALIQUOTA", gProprio));
    fProprio->addRow(QStringLiteral("% Red. B.C."), doDecimal("edtReducaoBcIcms", "REDUCAO_BC_ICMS", gProprio));
    // Kept in a member, unlike the number fields around it, because doPreencheModalidades adds its
    // items and doAposCarregar gives it a default.
    cmbModalidadeIcms = lista("cmbModalidadeIcms", gProprio);
    fProprio->addRow(QStringLiteral("Modalidade"), cmbModalidadeIcms);
    doVincula(cmbModalidadeIcms, QStringLiteral("MODALIDADE_ICMS"));
    gIcms->addWidget(gProprio, 1, 0);
    auto* gSt = new QGroupBox(QStringLiteral("ICMS Substituição Tributária"), icms);
    auto* fSt = formulario(gSt);
    fSt->addRow(QStringLiteral("% B.C."), doDecimal("edtIcmsStBase", "ICMSST_BASE", gSt));
    fSt->addRow(QStringLiteral("% ICMS"), doDecimal("edtIcmsStAliquota", "ICMSST_ALIQUOTA", gSt));
    fSt->addRow(QStringLiteral("% MVA"), doDecimal("edtIcmsStMva", "ICMSST_MVA", gSt));
    fSt->addRow(QStringLiteral("% Red. B.C."), doDecimal("edtReducaoBcIcmsSt", "REDUCAO_BC_ICMS_ST", gSt));
    cmbModalidadeIcmsSt = lista("cmbModalidadeIcmsSt", gSt);
    fSt->addRow(QStringLiteral("Modalidade"), cmbModalidadeIcmsSt);
    doVincula(cmbModalidadeIcmsSt, QStringLiteral("MODALIDADE_ICMS_ST"));
    gIcms->addWidget(gSt, 1, 1);
    auto* gRetido = new QGroupBox(QStringLiteral("ICMS S.T. Retido"), icms);
    auto* fRetido = formulario(gRetido);
    fRetido->addRow(QStringLiteral("B.C."), doDecimal("edtStRetBase", "ICMSST_RETVALOR_BASE", gRetido));
    fRetido->addRow(QStringLiteral("% ST Retido"), doDecimal("edtStRetAliquota", "ICMSST_RETALIQUOTA", gRetido));
    fRetido->addRow(QStringLiteral("VL. ST Retido"), doDecimal("edtStRetido", "ICMSST_RETIDO_ANTERIORMENTE", gRetido));
    fRetido->addRow(QStringLiteral("VL. ICMS Pago"), doDecimal("edtStSubstituto", "ICMSST_SUBSTITUTO", gRetido));
    gIcms->addWidget(gRetido, 1, 2);
    auto* gOutros = new QGroupBox(QStringLiteral("Outros Impostos"), icms);
    formulario(gOutros)->addRow(QStringLiteral("% FCP"), doDecimal("edtFcp", "FCP_ALIQUOTA", gOutros));
    gIcms->addWidget(gOutros, 2, 0);
    auto* gBenef = new QGroupBox(QStringLiteral("cBenef (por UF)"), icms);
    QLineEdit* edtCBenef = edit("edtCBenef", gBenef);
    formulario(gBenef)->addRow(QStringLiteral("Código"), edtCBenef);
    doVincula(edtCBenef, QStringLiteral("C_BENEF")).Mascara(TMascara::tmMaiusculas).Tamanho(10);
    gIcms->addWidget(gBenef, 2, 1);
    pgcProduto->addTab(icms, QStringLiteral("ICMS"));
}

void TfrmProdutoCadastro::doCriaAbaCfop()
{
    auto* cfop = new QWidget(pgcProduto);
    auto* gCfop = new QHBoxLayout(cfop);
    // In Dentro and Fora, index 0 is the object name and index 1 the column: the first entry makes
    // a field called edtVendaCfopDentro bound to VENDA_CFOP_DENTRO. Swapping the two would still
    // compile.
    const struct
    {
        const char* Grupo;
        const char* Dentro[2];
        const char* Fora[2];
    } grupos[] = { { "Venda", { "edtVendaCfopDentro", "VENDA_CFOP_DENTRO" },
                       { "edtVendaCfopFora", "VENDA_CFOP_FORA" } },
        { "Devolução", { "edtDevolCfopDentro", "DEVOL_CFOP_DENTRO" }, { "edtDevolCfopFora", "DEVOL_CFOP_FORA" } } };
    for (const auto& g : grupos) {
        auto* caixa = new QGroupBox(QString::fromUtf8(g.Grupo), cfop);
        auto* f = formulario(caixa);
        QLineEdit* dentro = edit(g.Dentro[0], caixa);
        QLineEdit* fora = edit(g.Fora[0], caixa);
        f->addRow(QStringLiteral("Dentro do Estado"), dentro);
        f->addRow(QStringLiteral("Fora do Estado"), fora);
        // A CFOP is a four-digit code, hence the digits mask and the size of 4.
        doVincula(dentro, QLatin1String(g.Dentro[1])).Mascara(TMascara::tmDigitos).Tamanho(4);
        doVincula(fora, QLatin1String(g.Fora[1])).Mascara(TMascara::tmDigitos).Tamanho(4);
        gCfop->addWidget(caixa);
    }
    pgcProduto->addTab(cfop, QStringLiteral("CFOP"));
}

void TfrmProdutoCadastro::doCriaAbasPisCofins()
{
    // Builds one contribution page, and PIS and COFINS differ just by the arguments. The prefix
    // yields both names of a field: "Pis" gives the object name edtPisBase and, in upper case, the
    // column PIS_BASE. The prefix must therefore match the column names apart from case.
    auto paginaContribuicao = [this](const char* aTitulo, const char* aCombo, const char* aCst, const char* aPrefixo) {
        auto* pagina = new QWidget(pgcProduto);
        auto* f = formulario(pagina);
        QComboBox* combo = lista(aCombo, pagina);
        f->addRow(QLatin1String(aTitulo), combo);
        doVincula(combo, QLatin1String(aCst));
        const QString p = QLatin1String(aPrefixo);
        // The strings behind qPrintable are temporaries that live until the end of this statement.
        // That is long enough for doDecimal to use them, but the pointers must not be stored for
        // later.
        f->addRow(QStringLiteral("% B.C."),
            doDecimal(qPrintable(QStringLiteral("edt%1Base").arg(p)), qPrintable(p.toUpper() + QStringLiteral("_BASE")),
                pagina));
        f->addRow(QStringLiteral("% ") + QLatin1String(aTitulo),
            doDecimal(qPrintable(QStringLiteral("edt%1Aliquota").arg(p)),
                qPrintable(p.toUpper() + QStringLiteral("_ALIQUOTA")), pagina));
        f->addRow(QStringLiteral("% ") + QLatin1String(aTitulo) + QStringLiteral(" ST"),
            doDecimal(qPrintable(QStringLiteral("edt%1AliquotaSt").arg(p)),
                qPrintable(p.toUpper() + QStringLiteral("_ALIQUOTAST")), pagina));
        pgcProduto->addTab(pagina, QLatin1String(aTitulo));
        return combo;
    };
    // The combos are still empty here; they are kept so that showEvent can fill them from the PIS
    // and COFINS code lists.
    cmbCstPis = paginaContribuicao("PIS", "cmbCstPis", "ID_CSTPIS", "Pis");
    cmbCstCofins = paginaContribuicao("COFINS", "cmbCstCofins", "ID_CSTCOFINS", "Cofins");
}

void TfrmProdutoCadastro::doCriaAbaIpi()
{
    auto* ipi = new QWidget(pgcProduto);
    auto* fIpi = formulario(ipi);
    cmbCstIpi = lista("cmbCstIpi", ipi);
    fIpi->addRow(QStringLiteral("IPI"), cmbCstIpi);
    doVincula(cmbCstIpi, QStringLiteral("ID_CSTIPI"));
    fIpi->addRow(QStringLiteral("% IPI"), doDecimal("edtIpiAliquota", "IPI_ALIQUOTA", ipi));
    fIpi->addRow(QStringLiteral("% B.C."), doDecimal("edtIpiBase", "IPI_BASE", ipi));
    // Each entry is caption, object name, column. All four are free text in upper case, the seal
    // quantity included, so none of them goes through doDecimal.
    const char* const textosIpi[][3]
        = { { "Enq.", "edtIpiEnquadramento", "IPI_ENQUADRAMENTO" }, { "Classe", "edtIpiClasse", "IPI_CLASSE" },
              { "Selo", "edtIpiSelo", "IPI_SELO" }, { "Qtde Selos", "edtIpiSeloQt", "IPI_SELOQT" } };
    for (const auto& t : textosIpi) {
        QLineEdit* e = edit(t[1], ipi);
        fIpi->addRow(QString::fromUtf8(t[0]), e);
        doVincula(e, QLatin1String(t[2])).Mascara(TMascara::tmMaiusculas);
    }
    QLineEdit* edtIpiCnpj = edit("edtIpiCnpjProduto", ipi);
    // The CNPJ mask is put on the control itself, as for edtCnpjFabricante, and not on the
    // binding.
    THelperControles::doMascara(edtIpiCnpj, TMascara::tmCnpj);
    fIpi->addRow(QStringLiteral("CNPJ Produto"), edtIpiCnpj);
    doVincula(edtIpiCnpj, QStringLiteral("IPI_CNPJPRODUTO"));
    pgcProduto->addTab(ipi, QStringLiteral("IPI"));
}

void TfrmProdutoCadastro::doCriaAbaCombustivel()
{
    auto* combustivel = new QWidget(pgcProduto);
    auto* fComb = formulario(combustivel);
    QLineEdit* edtAnp = edit("edtAnp", combustivel);
    QLineEdit* edtDescricaoAnp = edit("edtDescricaoAnp", combustivel);
    fComb->addRow(QStringLiteral("Cód. ANP"), edtAnp);
    fComb->addRow(QStringLiteral("Descrição do Produto conforme ANP"), edtDescricaoAnp);
    doVincula(edtAnp, QStringLiteral("ANP")).Mascara(TMascara::tmDigitos).Tamanho(9);
    doVincula(edtDescricaoAnp, QStringLiteral("DESCRICAO_ANP")).Mascara(TMascara::tmMaiusculas).Tamanho(100);
    fComb->addRow(QStringLiteral("VL. Partida ICMS"), doDecimal("edtValorPartida", "VALOR_PARTIDA", combustivel));
    fComb->addRow(
        QStringLiteral("% admICMSMonoRet"), doDecimal("edtAliquotaAdrem", "ALIQUOTA_ADREM_ICMS_RET", combustivel));
    auto* gGlp = new QGroupBox(QStringLiteral("% GLP"), combustivel);
    auto* fGlp = formulario(gGlp);
    fGlp->addRow(QStringLiteral("% GLP"), doDecimal("edtPorcentagemGlp", "PORCENTAGEM_GLP", gGlp));
    fGlp->addRow(QStringLiteral("% GLGNn"), doDecimal("edtPorcentagemGnn", "PORCENTAGEM_GNN", gGlp));
    fGlp->addRow(QStringLiteral("% GNi"), doDecimal("edtPorcentagemGni", "PORCENTAGEM_GNI", gGlp));
    // A row added without a caption spans both columns of the form, giving the group its full
    // width.
    fComb->addRow(gGlp);
    pgcProduto->addTab(combustivel, QStringLiteral("Combustível"));
}

void TfrmProdutoCadastro::doCriaAbaInfoProduto()
{
    auto* info = new QWidget(pgcProduto);
    auto* lInfo = new QVBoxLayout(info);
    mmInfoProduto = new QPlainTextEdit(info);
    mmInfoProduto->setObjectName(QStringLiteral("mmInfoProduto"));
    lInfo->addWidget(mmInfoProduto);
    // QPlainTextEdit has no maximum length of its own, so the limit of 500 rests on the binding.
    doVincula(mmInfoProduto, QStringLiteral("INFO_PRODUTO")).Mascara(TMascara::tmMaiusculas).Tamanho(500);
    pgcProduto->addTab(info, QStringLiteral("Info. Produto"));
}

// the reform codes and their rates
void TfrmProdutoCadastro::doCriaAbaReforma()
{
    auto* reforma = new QWidget(pgcProduto);
    auto* gReforma = new QGridLayout(reforma);
    auto* fCodigos = formulario(nullptr);
    edtRefCST = edit("edtRefCST", reforma);
    // The input is limited to the lengths of the codes: 3 digits for the CST and 6 for the
    // cClassTrib.
    THelperControles::doSomenteDigitos(edtRefCST, 3);
    btnCST = new QPushButton(QStringLiteral("..."), reforma);
    btnCST->setObjectName(QStringLiteral("btnCST"));
    // Inside a QDialog a push button is auto-default, so without this Enter in a field could press
    // it and open the lookup.
    btnCST->setAutoDefault(false);
    // This box, the name and the two memos below are read-only and unbound. They are filled by
    // doMostraReforma and by the exit checks, and what they show is not carried into dts by a
    // binding.
    edtDescricaoCst = edit("edtDescricaoCst", reforma);
    edtDescricaoCst->setReadOnly(true);
    edtRefCClasstrib = edit("edtRefCClasstrib", reforma);
    THelperControles::doSomenteDigitos(edtRefCClasstrib, 6);
    btnCClasstrib = new QPushButton(QStringLiteral("..."), reforma);
    btnCClasstrib->setObjectName(QStringLiteral("btnCClasstrib"));
    btnCClasstrib->setAutoDefault(false);
    edtNomeCClasstrib = edit("edtNomeCClasstrib", reforma);
    edtNomeCClasstrib->setReadOnly(true);
    mmDescricaoCClasstrib = new QPlainTextEdit(reforma);
    mmDescricaoCClasstrib->setObjectName(QStringLiteral("mmDescricaoCClasstrib"));
    mmDescricaoCClasstrib->setReadOnly(true);
    mmDescricaoCClasstrib->setFixedHeight(48);
    mmRedacaoLC = new QPlainTextEdit(reforma);
    mmRedacaoLC->setObjectName(QStringLiteral("mmRedacaoLC"));
    mmRedacaoLC->setReadOnly(true);
    mmRedacaoLC->setFixedHeight(48);
    fCodigos->addRow(QStringLiteral("Cód. CST"), linha(reforma, { edtRefCST, btnCST, edtDescricaoCst }));
    fCodigos->addRow(
        QStringLiteral("Cód. CClassTrib"), linha(reforma, { edtRefCClasstrib, btnCClasstrib, edtNomeCClasstrib }));
    fCodigos->addRow(QStringLiteral("Descrição"), mmDescricaoCClasstrib);
    fCodigos->addRow(QStringLiteral("Redação L.C."), mmRedacaoLC);
    gReforma->addLayout(fCodigos, 0, 0);
    doVincula(edtRefCST, QStringLiteral("REF_CST"));
    doVincula(edtRefCClasstrib, QStringLiteral("REF_CCLASSTRIB"));
    auto* sub = new QTabWidget(reforma);
    sub->setObjectName(QStringLiteral("pgcReforma"));
    auto* aliquotas = new QWidget(sub);
    auto* fAliq = formulario(aliquotas);
    fAliq->addRow(QStringLiteral("% IBS Mun."), doDecimal("edtRefAliqIbsMun", "REF_ALIQ_IBS_MUN", aliquotas));
    fAliq->addRow(QStringLiteral("% IBS UF"), doDecimal("edtRefAliqIbsUf", "REF_ALIQ_IBS_UF", aliquotas));
    fAliq->addRow(QStringLiteral("% CBS"), doDecimal("edtRefAliqCbs", "REF_ALIQ_CBS", aliquotas));
    // Fixed text for the reader: it neither fills nor checks the rate fields above it. The dots
    // pad the three names to one width, which lines up in a monospaced font.
    auto* nota
        = new QLabel(QStringLiteral("Em 2026:\r\nIBS Mun.: 0,0 %\r\nIBS UF..: 0,1 %\r\nCBS.....: 0,9 %"), aliquotas);
    nota->setObjectName(QStringLiteral("lblNotaAliquotas"));
    nota->setStyleSheet(QStringLiteral("font-family: monospace; color: rgb(90,90,90);"));
    fAliq->addRow(nota);
    sub->addTab(aliquotas, QStringLiteral("Alíquotas"));
    auto* reducao = new QWidget(sub);
    auto* fRed = formulario(reducao);
    // doEscolheCClassTrib looks up edtRefRedIbs and edtRefRedCbs by these object names. After a
    // rename here the chosen reductions would silently stop being copied.
    fRed->addRow(QStringLiteral("% Red. IBS"), doDecimal("edtRefRedIbs", "REF_RED_IBS", reducao));
    fRed->addRow(QStringLiteral("% Red. CBS"), doDecimal("edtRefRedCbs", "REF_RED_CBS", reducao));
    sub->addTab(reducao, QStringLiteral("Redução de Alíquotas"));
    auto* diferimento = new QWidget(sub);
    auto* fDif = formulario(diferimento);
    fDif->addRow(QStringLiteral("% Difer. IBS"), doDecimal("edtRefDifIbs", "REF_DIF_IBS", diferimento));
    fDif->addRow(QStringLiteral("% Difer. CBS"), doDecimal("edtRefDifCbs", "REF_DIF_CBS", diferimento));
    sub->addTab(diferimento, QStringLiteral("% de Diferimento"));
    gReforma->addWidget(sub, 0, 1);
    // Must be the last tab added: doRecusaReforma opens this page as count() - 1.
    pgcProduto->addTab(reforma, QStringLiteral("Reforma Tributária"));
}

// words a bookkeeper reads for the stored positions; the component's name of each is its tip
void TfrmProdutoCadastro::doPreencheModalidades()
{
    // The labels must follow the order of the service's name lists, because the position is the
    // value behind each item. "Valor da operação" is position 3 here and 6 in the ST list, the two
    // defaults doAposCarregar selects; moving a label means changing those numbers too.
    const QStringList rotulosIcms = { QStringLiteral("Margem de valor agregado (%)"), QStringLiteral("Pauta (valor)"),
        QStringLiteral("Preço tabelado máximo (valor)"), QStringLiteral("Valor da operação"),
        QStringLiteral("Nenhuma") };
    const QStringList rotulosIcmsSt = { QStringLiteral("Preço tabelado ou máximo sugerido"),
        QStringLiteral("Lista negativa (valor)"), QStringLiteral("Lista positiva (valor)"),
        QStringLiteral("Lista neutra (valor)"), QStringLiteral("Margem de valor agregado (MVA)"),
        QStringLiteral("Pauta (valor)"), QStringLiteral("Valor da operação") };
    const auto preenche = [](QComboBox* aCombo, const QStringList& aNomes, const QStringList& aRotulos) {
        // The service's list decides how many items there are. A position without a label shows
        // the service's own name instead, and a label beyond the end of that list is not used.
        for (int p = 0; p < aNomes.size(); ++p) {
            aCombo->addItem(aRotulos.value(p, aNomes.at(p)), p);
            // Addressing the item by p works because the combo starts empty, so item index and
            // stored position coincide.
            aCombo->setItemData(p, aNomes.at(p), Qt::ToolTipRole);
        }
    };
    preenche(cmbModalidadeIcms, TServiceProduto::NomesModalidadeICMS(), rotulosIcms);
    preenche(cmbModalidadeIcmsSt, TServiceProduto::NomesModalidadeICMSST(), rotulosIcmsSt);
}

void TfrmProdutoCadastro::showEvent(QShowEvent* aEvento)
{
    // The lists are loaded once per window. The flag is set before the loading, so a failed load
    // is not tried again when the window is shown next.
    if (!fCarregado) {
        fCarregado = true;
        // Without a data module the code combos stay empty and the window still opens.
        if (TdmDados* dm = TdmDados::Instancia()) {
            dm->doCarregaCodigosFiscais();
            encher(cmbUnd, dm->cdsUnidade, "ID_UNIDADE", "UNIDADE");
            encher(cmbUndTributavel, dm->cdsUnidadeTributavel, "ID_UNIDADE", "UNIDADE");
            encher(cmbOrigem, dm->cdsOrigem, "ID_ORIGEM", "ROTULO");
            encher(cmbCst, dm->cdsCstCsosn, "ID_CST", "ROTULO");
            encher(cmbCstPis, dm->cdsPis, "ID_CSTPIS", "ROTULO");
            encher(cmbCstCofins, dm->cdsCofins, "ID_CSTCOFINS", "ROTULO");
            encher(cmbCstIpi, dm->cdsIpi, "ID_CSTIPI", "ROTULO");
        }
        // A failure here is told to the user but does not stop the window. The emitter list is
        // then empty or partial, and doEmissorEscolhido falls back to the emitter in use when
        // nothing is selected.
        try {
            TClientDataSet emissores;
            TServiceEmissor::doCarregarEmissores(emissores, QString());
            for (emissores.First(); !emissores.Eof(); emissores.Next())
                cmbEmpresaEmissora->addItem(emissores.FieldByName(QStringLiteral("RAZAO_SOCIAL")).AsString(),
                    emissores.FieldByName(QStringLiteral("ID_EMPRESA")).AsInteger());
        } catch (const std::exception& e) {
            TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDe(e));
        }
    }
    // Runs after the lists are filled, because a combo can select a value just when its item
    // already exists.
    TfrmPadraoCadastro::showEvent(aEvento);
    edtDescricao->setFocus(Qt::OtherFocusReason);
}

void TfrmProdutoCadastro::doAposCarregar()
{
    pgcProduto->setCurrentIndex(0);
    // A new product starts with the emitter in use, an existing one with its own ID_EMPRESA. A
    // stored value of 0 or less falls back to the emitter in use.
    const int atual
        = fInserindo ? TServiceCliente::IdEmpresaAtual() : dts.FieldByName(QStringLiteral("ID_EMPRESA")).AsInteger();
    // findData gives -1 for an emitter that is not in the list, which leaves the combo with no
    // selection instead of showing a wrong company.
    cmbEmpresaEmissora->setCurrentIndex(
        cmbEmpresaEmissora->findData(atual > 0 ? atual : TServiceCliente::IdEmpresaAtual()));
    cmbEmpresaEmissora->setEnabled(fHabilitaEmissor);
    // An empty or unknown stored position shows the operation's value.
    if (cmbModalidadeIcms->currentIndex() < 0)
        cmbModalidadeIcms->setCurrentIndex(3);
    if (cmbModalidadeIcmsSt->currentIndex() < 0)
        cmbModalidadeIcmsSt->setCurrentIndex(6);
    // FindField gives null when dts does not carry the column, so a dataset without these
    // descriptions empties the boxes.
    auto texto = [this](const char* aCampo) {
        const TField* f = dts.FindField(QLatin1String(aCampo));
        return f ? f->AsString() : QString();
    };
    doMostraReforma(
        texto("DESCRICAO_CST"), texto("NOME_CCLASSTRIB"), texto("DESCRICAO_CCLASSTRIB"), texto("REDACAO_LC"));
}

// Replaces all four texts together, so none is left over from another code; an empty argument
// empties its box.
void TfrmProdutoCadastro::doMostraReforma(
    const QString& aDescricaoCst, const QString& aNome, const QString& aDescricao, const QString& aRedacao)
{
    THelperControles::doMostraInicio(edtDescricaoCst, aDescricaoCst);
    THelperControles::doMostraInicio(edtNomeCClasstrib, aNome);
    mmDescricaoCClasstrib->setPlainText(aDescricao);
    mmRedacaoLC->setPlainText(aRedacao);
}

void TfrmProdutoCadastro::doRecusaReforma(const QString& aTitulo, const QString& aTexto, QLineEdit* aCampo)
{
    // The alert takes the focus from the field, which can emit editingFinished again. Without the
    // flag the same check would run inside its own alert and open a second one.
    fVerificando = true;
    TfrmWindowsAlert::doExibeDialogDanger(aTitulo, aTexto);
    // The page is brought up before the focus is set, because a field on a hidden page cannot hold
    // the cursor.
    pgcProduto->setCurrentIndex(pgcProduto->count() - 1);
    aCampo->setFocus(Qt::OtherFocusReason);
    aCampo->selectAll();
    // Released after the focus has moved, since that move can itself trigger the exit check of the
    // other code field.
    fVerificando = false;
}

// Returns false just when the service refused the code and the user has been told. True also
// covers an empty field and a call made while an alert is open, so it does not prove that the code
// was looked up.
bool TfrmProdutoCadastro::edtRefCSTExit()
{
    if (fVerificando)
        return true;
    const QString cst = edtRefCST->text().trimmed();
    if (cst.isEmpty())
        return true;
    const TServiceProduto::TRecusa r = TServiceProduto::doVerificaCst(cst);
    if (!r.IsVazia()) {
        doRecusaReforma(r.Titulo, r.Texto, edtRefCST);
        return false;
    }
    THelperControles::doMostraInicio(edtDescricaoCst, TServiceCstCClassTrib::ProcurarDescricaoCST(cst));
    return true;
}

// The counterpart of edtRefCSTExit for the cClassTrib, with the same meaning of the result. The
// code is judged together with the CST, so a change of CST can make an accepted one fail when
// doValidar repeats the check.
bool TfrmProdutoCadastro::edtRefCClasstribExit()
{
    if (fVerificando)
        return true;
    const QString cclass = edtRefCClasstrib->text().trimmed();
    if (cclass.isEmpty())
        return true;
    const TServiceProduto::TRecusa r = TServiceProduto::doVerificaCClassTrib(edtRefCST->text(), cclass);
    if (!r.IsVazia()) {
        // The refusal says which of the two codes is at fault, and the cursor goes to that field
        // even when the user was leaving the other one.
        doRecusaReforma(r.Titulo, r.Texto, r.Campo_CClassTrib ? edtRefCClasstrib : edtRefCST);
        return false;
    }
    // The output order is description, law text, name, while doMostraReforma takes the name first.
    // All are QString, so a swap would compile and show the texts in the wrong boxes. The strings
    // start empty: whatever the search does not fill clears its box.
    QString descricao, redacao, nome;
    TServiceCstCClassTrib::ProcurarCClasstrib(edtRefCST->text().trimmed(), cclass, descricao, redacao, nome);
    THelperControles::doMostraInicio(edtNomeCClasstrib, nome);
    mmDescricaoCClasstrib->setPlainText(descricao);
    mmRedacaoLC->setPlainText(redacao);
    return true;
}

void TfrmProdutoCadastro::doEscolheCClassTrib(const QString& aCstTravado)
{
    TClientDataSet escolha;
    // Cancelling leaves the form untouched. The second test covers a replaced fConsultaRapida that
    // returns true without a row.
    if (!fConsultaRapida(this, aCstTravado, escolha) || escolha.IsEmpty())
        return;
    auto campo = [&escolha](const char* aNome) { return escolha.FieldByName(QLatin1String(aNome)); };
    // setText does not emit editingFinished, so choosing a row does not start the exit checks.
    // That is why the texts are filled explicitly below; the codes themselves are checked on
    // saving.
    edtRefCST->setText(campo("CST").AsString().trimmed());
    edtRefCClasstrib->setText(campo("CCLASSTRIB").AsString().trimmed());
    // These fields come from doDecimal and have no member, hence the search by object name. The
    // chosen row's reductions overwrite whatever was typed there.
    if (QLineEdit* red = findChild<QLineEdit*>(QStringLiteral("edtRefRedIbs")))
        red->setText(campo("P_RED_IBS").AsString());
    if (QLineEdit* red = findChild<QLineEdit*>(QStringLiteral("edtRefRedCbs")))
        red->setText(campo("P_RED_CBS").AsString());
    doMostraReforma(campo("DESCRICAO_CST").AsString(), campo("NOME_CCLASSTRIB").AsString(),
        campo("DESCRICAO_CCLASSTRIB").AsString(), campo("REDACAO_LC").AsString());
}

// With no CST locked, the chosen row supplies both codes.
void TfrmProdutoCadastro::btnCSTClick() { doEscolheCClassTrib(QString()); }

void TfrmProdutoCadastro::btnCClasstribClick()
{
    // An empty CST would reach the dialog as "no lock" and offer rows of every CST, so it is asked
    // for first.
    if (edtRefCST->text().trimmed().isEmpty()) {
        doRecusaReforma(QStringLiteral("ALERTA !"), QStringLiteral("Informe primeiro o CST."), edtRefCST);
        return;
    }
    doEscolheCClassTrib(edtRefCST->text().trimmed());
}

// The item data is the emitter's ID_EMPRESA. With nothing selected the product goes to the emitter
// in use, so an index of -1 does not become company 0.
int TfrmProdutoCadastro::doEmissorEscolhido() const
{
    return cmbEmpresaEmissora->currentIndex() >= 0 ? cmbEmpresaEmissora->currentData().toInt()
                                                   : TServiceCliente::IdEmpresaAtual();
}

// Stops the save by throwing. The || ends at the first refusal, so a bad CST shows one alert and
// the cClassTrib is not checked until it is corrected.
void TfrmProdutoCadastro::doValidar()
{
    // The reform fields first: their own dialogs, then the save ends silently.
    if (!edtRefCSTExit() || !edtRefCClasstribExit())
        throw EAbort();
    // The service validates dts and not the controls, so the values must be moved first. The
    // reform checks above read their fields directly and can run before this.
    doControlesParaRegistro();
    // a refusal names its column: the window puts the cursor there (on its page)
    TServiceProduto::doValidar(dts);
}

// Relies on doValidar having filled dts, as it does not copy the controls itself. The emitter goes
// as a separate argument because its combo is not bound to a column.
void TfrmProdutoCadastro::doGravar() { TServiceProduto::doGravar(dts, fInserindo, doEmissorEscolhido()); }
