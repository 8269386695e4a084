#include "TfrmPadraoCadastro.h"

#include "TFaixaTitulo.h"
#include "THelperControles.h"
#include "THelperErroBanco.h"
#include "core/ERecusaCampo.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TFactoryDataset.h"
#include "data/THelperPesquisa.h"
#include "data/TdmDados.h"
#include "registries/TServiceCadastro.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

// ---- TCampoCadastro -----------------------------------------------------------------------------------

TCampoCadastro& TCampoCadastro::Rotulo(const QString& aRotulo)
{
    fRotulo = aRotulo;
    return *this;
}

TCampoCadastro& TCampoCadastro::Mascara(TMascara aMascara)
{
    fMascara = aMascara;
    if (auto* e = qobject_cast<QLineEdit*>(fControle))
        THelperControles::doMascara(e, aMascara);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(fControle); m && aMascara == TMascara::tmMaiusculas)
        THelperControles::doMaiusculas(m);
    return *this;
}

TCampoCadastro& TCampoCadastro::Tamanho(int aMaximo, const QString& aMensagem)
{
    fTamanho = aMaximo;
    fMensagemTamanho = aMensagem;
    return *this;
}

TCampoCadastro& TCampoCadastro::Minimo(int aMinimo, const QString& aMensagem)
{
    fMinimo = aMinimo;
    fMensagemMinimo = aMensagem;
    return *this;
}

TCampoCadastro& TCampoCadastro::Obrigatorio(const QString& aMensagem)
{
    fObrigatorio = true;
    fMensagemObrigatorio = aMensagem;
    return *this;
}

TCampoCadastro& TCampoCadastro::MensagemFormato(const QString& aMensagem)
{
    fMensagemFormato = aMensagem;
    return *this;
}

TCampoCadastro& TCampoCadastro::Regra(std::function<QString(const QVariant&)> aRegra)
{
    fRegras.push_back(std::move(aRegra));
    return *this;
}

TCampoCadastro& TCampoCadastro::Unico(const QStringList& aDescricao, const QString& aMensagem)
{
    fUnicoDescricao = aDescricao;
    fMensagemUnico = aMensagem;
    return *this;
}

TCampoCadastro& TCampoCadastro::UF(std::function<QString()> aUF)
{
    fUF = std::move(aUF);
    return *this;
}

TCampoCadastro& TCampoCadastro::Chave()
{
    fChave = true;
    return *this;
}

TCampoCadastro& TCampoCadastro::SempreGravar()
{
    fSempreGravar = true;
    return *this;
}

TCampoCadastro& TCampoCadastro::LinhaUnica()
{
    fLinhaUnica = true;
    if (auto* m = qobject_cast<QPlainTextEdit*>(fControle))
        THelperControles::doLinhaUnica(m);
    return *this;
}

int TCampoCadastro::TamanhoMaximo() const
{
    if (fTamanho > 0 && fTamanhoColuna > 0)
        return std::min(fTamanho, fTamanhoColuna);
    return fTamanho > 0 ? fTamanho : fTamanhoColuna;
}

// ---- TfrmPadraoCadastro -------------------------------------------------------------------------------

namespace {
bool somenteLeitura(const QWidget* aControle)
{
    if (auto* e = qobject_cast<const QLineEdit*>(aControle))
        return e->isReadOnly();
    if (auto* m = qobject_cast<const QPlainTextEdit*>(aControle))
        return m->isReadOnly();
    return false;
}

// The widget that takes the focus for a control (a radio group gives it to its checked or first button).
QWidget* focavel(QWidget* aControle)
{
    if (!aControle)
        return nullptr;
    if (aControle->focusPolicy() & Qt::TabFocus)
        return aControle;
    QWidget* primeiro = nullptr;
    for (QWidget* filho : aControle->findChildren<QWidget*>()) {
        if (!(filho->focusPolicy() & Qt::TabFocus))
            continue;
        if (auto* b = qobject_cast<QAbstractButton*>(filho); b && b->isChecked())
            return b;
        if (!primeiro)
            primeiro = filho;
    }
    return primeiro;
}

bool vazio(const QVariant& aValor) { return aValor.isNull() || aValor.toString().trimmed().isEmpty(); }
} // namespace

TfrmPadraoCadastro::TfrmPadraoCadastro(TClientDataSet& aDts, const QString& aTitulo, QWidget* aPai)
    : QDialog(aPai, Qt::Dialog | Qt::FramelessWindowHint)
    , dts(aDts)
{
    setModal(true);
    setStyleSheet(QStringLiteral("TfrmPadraoCadastro { background: white; border: 1px solid rgb(20,58,116); }")
        + TFaixaTitulo::Estilo()
        + QStringLiteral("#sSpeedButton1 { background: rgb(22,160,133); color: white; font-weight: bold;"
                         " padding: 8px 24px; border: none; }"
                         "#sSpeedButton1:hover, #sSpeedButton1:focus { background: rgb(17,122,101); }"
                         "QLineEdit[readOnly=\"true\"], QPlainTextEdit[readOnly=\"true\"]"
                         " { background: rgb(236,240,241); color: rgb(90,90,90); }"));
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    const TFaixaTitulo faixa(this, aTitulo, QStringLiteral("Fechar sem gravar (Esc)"));
    pnlTopo = faixa.Painel;
    lblTitulo = faixa.Titulo;
    imgFechar = faixa.Fechar;
    raiz->addWidget(pnlTopo);

    pnlConteudo = new QWidget(this);
    pnlConteudo->setObjectName(QStringLiteral("pnlConteudo"));
    fFormulario = new QFormLayout(pnlConteudo);
    fFormulario->setContentsMargins(16, 16, 16, 8);
    fFormulario->setLabelAlignment(Qt::AlignRight);
    raiz->addWidget(pnlConteudo, 1);

    auto* rodape = new QHBoxLayout();
    rodape->setContentsMargins(16, 8, 16, 16);
    rodape->addStretch();
    sSpeedButton1 = new QPushButton(QStringLiteral("GRAVAR [F10]"), this);
    sSpeedButton1->setObjectName(QStringLiteral("sSpeedButton1"));
    sSpeedButton1->setToolTip(QStringLiteral("Gravar (F10 ou Ctrl+S)"));
    sSpeedButton1->setCursor(Qt::PointingHandCursor);
    sSpeedButton1->setAutoDefault(false);
    connect(sSpeedButton1, &QPushButton::clicked, this, &TfrmPadraoCadastro::sSpeedButton1Click);
    rodape->addWidget(sSpeedButton1);
    raiz->addLayout(rodape);
    setMinimumWidth(560);
}

TfrmPadraoCadastro::~TfrmPadraoCadastro() = default;

void TfrmPadraoCadastro::doDefineTabela(const QString& aTabela, const QString& aCampoChave, bool aChaveGerada)
{
    fTabela = aTabela;
    fCampoChave = aCampoChave;
    fChaveGerada = aChaveGerada;
}

void TfrmPadraoCadastro::doAdicionaCampo(const QString& aRotulo, QWidget* aControle)
{
    fFormulario->addRow(aRotulo.isEmpty() ? QString() : aRotulo, aControle);
}

TCampoCadastro& TfrmPadraoCadastro::doCampo(
    const QString& aRotulo, QWidget* aControle, const QString& aCampo, std::initializer_list<QWidget*> aJuntos)
{
    if (aJuntos.size() == 0) {
        doAdicionaCampo(aRotulo, aControle);
    } else {
        auto* linha = new QWidget(this);
        auto* l = new QHBoxLayout(linha);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(aControle, 1);
        for (QWidget* w : aJuntos)
            l->addWidget(w);
        doAdicionaCampo(aRotulo, linha);
    }
    TCampoCadastro& campo = doVincula(aControle, aCampo);
    campo.fRotulo = aRotulo.toUpper();
    campo.fJuntos.assign(aJuntos.begin(), aJuntos.end());
    return campo;
}

TCampoCadastro& TfrmPadraoCadastro::doVincula(QWidget* aControle, const QString& aCampo)
{
    auto campo = std::make_unique<TCampoCadastro>();
    campo->fControle = aControle;
    campo->fCampo = aCampo;
    campo->fRotulo = aCampo;
    if (auto* m = qobject_cast<QPlainTextEdit*>(aControle))
        m->setTabChangesFocus(true);
    aControle->installEventFilter(this);
    fCampos.push_back(std::move(campo));
    return *fCampos.back();
}

QVariant TfrmPadraoCadastro::doValorControle(QWidget* aControle)
{
    if (auto* v = dynamic_cast<iCampoValor*>(aControle))
        return v->Valor();
    if (auto* e = qobject_cast<QLineEdit*>(aControle)) {
        const QString t = THelperControles::doValor(e);
        return t.isEmpty() ? QVariant() : QVariant(t);
    }
    if (auto* m = qobject_cast<QPlainTextEdit*>(aControle)) {
        const QString t = m->toPlainText().trimmed();
        return t.isEmpty() ? QVariant() : QVariant(t);
    }
    if (auto* c = qobject_cast<QCheckBox*>(aControle))
        return c->isChecked() ? 1 : 0;
    if (auto* cb = qobject_cast<QComboBox*>(aControle))
        return cb->currentIndex() >= 0 ? cb->currentData() : QVariant();
    return QVariant();
}

void TfrmPadraoCadastro::doRegistroParaControles()
{
    for (const auto& c : fCampos) {
        const TField* campo = dts.FindField(c->fCampo);
        if (!campo)
            continue;
        if (campo->IsTexto() && campo->Size > 0)
            c->fTamanhoColuna = campo->Size;
        const QVariant valor = campo->Value();
        const QString texto = campo->IsNull() ? QString() : campo->AsString();
        QWidget* w = c->fControle;
        if (auto* v = dynamic_cast<iCampoValor*>(w)) {
            v->SetValor(campo->IsNull() ? QVariant() : valor);
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            THelperControles::doLimitaTamanho(e, c->TamanhoMaximo());
            THelperControles::doMostraValor(e, texto.trimmed());
        } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
            // A stored text longer than the limit is shown whole and refused on save, never cut.
            THelperControles::doLimitaTamanho(m, std::max(c->TamanhoMaximo(), static_cast<int>(texto.size())));
            m->setPlainText(texto);
        } else if (auto* ck = qobject_cast<QCheckBox*>(w)) {
            ck->setChecked(!campo->IsNull() && campo->AsInteger() == 1);
        } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
            cb->setCurrentIndex(campo->IsNull() ? -1 : cb->findData(valor));
        }
    }
}

void TfrmPadraoCadastro::doControlesParaRegistro()
{
    if (dts.State() == TDataSetState::dsBrowse) {
        // A failed statement left the row posted: take it up again.
        if (dts.IsEmpty())
            throw EErro(QStringLiteral("Nenhum registro em edição !"));
        dts.Edit();
    }
    for (const auto& c : fCampos) {
        TField* campo = dts.FindField(c->fCampo);
        if (!campo)
            continue;
        const QVariant novo = doValorControle(c->fControle);
        // Only what changed is assigned, so an UPDATE carries the edited columns alone.
        const QVariant atual = campo->Value();
        const bool igual = (novo.isNull() && atual.isNull())
            || (!novo.isNull() && !atual.isNull() && novo.toString() == atual.toString().trimmed());
        if (!igual)
            campo->SetValue(novo.isNull() ? QVariant() : campo->Converter(novo));
    }
}

QVariantList TfrmPadraoCadastro::doValoresAtuais() const
{
    QVariantList valores;
    for (const auto& c : fCampos)
        valores << doValorControle(c->fControle);
    return valores;
}

bool TfrmPadraoCadastro::IsAlterado() const
{
    if (!fCarregado)
        return false;
    const QVariantList atuais = doValoresAtuais();
    for (int i = 0; i < atuais.size() && i < fValoresIniciais.size(); ++i) {
        const QVariant& a = atuais.at(i);
        const QVariant& b = fValoresIniciais.at(i);
        if (vazio(a) != vazio(b) || (!vazio(a) && a.toString() != b.toString()))
            return true;
    }
    return false;
}

void TfrmPadraoCadastro::doValidaCampos()
{
    for (const auto& c : fCampos) {
        QWidget* w = c->fControle;
        if (!w->isEnabled() || qobject_cast<QCheckBox*>(w))
            continue;
        const QVariant valor = doValorControle(w);
        auto* proprio = dynamic_cast<iCampoValor*>(w);
        const QString ajuda = proprio ? proprio->doValida() : QString();
        if (vazio(valor) && ajuda.isEmpty()) {
            if (c->fObrigatorio)
                throw EValidacao(c->fMensagemObrigatorio.isEmpty() ? QStringLiteral("Informe %1 !").arg(c->fRotulo)
                                                                   : c->fMensagemObrigatorio,
                    w);
            continue;
        }
        if (!ajuda.isEmpty())
            throw EValidacao(ajuda, w);
        const QString texto = valor.toString();
        if (c->fMinimo > 0 && texto.size() < c->fMinimo)
            throw EValidacao(c->fMensagemMinimo, w);
        const int maximo = c->TamanhoMaximo();
        if (maximo > 0 && texto.size() > maximo && !c->fMensagemTamanho.isEmpty())
            throw EValidacao(c->fMensagemTamanho, w);
        if (maximo > 0 && texto.size() > maximo)
            throw EValidacao(QStringLiteral("%1 deve possuir no máximo %2 caracteres (tem %3) !")
                                 .arg(c->fRotulo)
                                 .arg(maximo)
                                 .arg(texto.size()),
                w);
        const QString formato = THelperMascara::doValida(c->fMascara, texto, c->fRotulo, c->fUF ? c->fUF() : QString());
        if (!formato.isEmpty())
            throw EValidacao(c->fMensagemFormato.isEmpty() ? formato : c->fMensagemFormato, w);
        for (const auto& regra : c->fRegras) {
            const QString recusa = regra(valor);
            if (!recusa.isEmpty())
                throw EValidacao(recusa, w);
        }
    }
}

QString TfrmPadraoCadastro::doRegistroExistente(const TCampoCadastro& aCampo, const QVariant& aValor) const
{
    const TField* campo = dts.FindField(aCampo.fCampo);
    auto ds = TFactoryDataset::New();
    ds->Connection(TdmDados::Conexao())
        .Select(aCampo.fUnicoDescricao.isEmpty() ? aCampo.fCampo : aCampo.fUnicoDescricao.join(QStringLiteral(", ")))
        .From(fTabela);
    if (campo && !campo->IsTexto()) {
        ds->Where(aCampo.fCampo + QStringLiteral(" = :VALOR"))
            .ParamInteger(QStringLiteral("VALOR"), aValor.toLongLong());
    } else {
        // Compared folded on both sides: "11.222.333/0001-81" and "11222333000181" are the same CNPJ.
        ds->Where(THelperPesquisa::doExpressao(aCampo.fCampo) + QStringLiteral(" = :VALOR"))
            .ParamString(QStringLiteral("VALOR"), THelperPesquisa::doNormaliza(aValor.toString()));
    }
    const TField* chave = fCampoChave.isEmpty() ? nullptr : dts.FindField(fCampoChave);
    if (!fInserindo && chave) {
        const QVariant antigo = chave->OldValue().isValid() ? chave->OldValue() : chave->Value();
        if (chave->IsTexto())
            ds->WhereAdd(QStringLiteral("AND ") + fCampoChave + QStringLiteral(" <> :CHAVE"))
                .ParamString(QStringLiteral("CHAVE"), antigo.toString());
        else
            ds->WhereAdd(QStringLiteral("AND ") + fCampoChave + QStringLiteral(" <> :CHAVE"))
                .ParamInteger(QStringLiteral("CHAVE"), antigo.toLongLong());
    }
    const std::unique_ptr<TClientDataSet> achados = ds->OpenSQLToCDS();
    if (!achados || achados->IsEmpty())
        return QString();
    achados->First();
    QStringList partes;
    for (int i = 0; i < achados->FieldCount(); ++i)
        partes << achados->Fields(i).AsString().trimmed();
    return partes.join(QStringLiteral(" - "));
}

void TfrmPadraoCadastro::doValidaUnicos()
{
    if (fTabela.isEmpty())
        return;
    for (const auto& c : fCampos) {
        if (c->fMensagemUnico.isEmpty())
            continue;
        const QVariant valor = doValorControle(c->fControle);
        if (vazio(valor))
            continue;
        const QString existente = doRegistroExistente(*c, valor);
        if (!existente.isEmpty())
            throw EValidacao(c->fMensagemUnico.arg(existente), c->fControle);
    }
}

void TfrmPadraoCadastro::doValidar() { }

void TfrmPadraoCadastro::doAposCarregar() { }

void TfrmPadraoCadastro::doGravar()
{
    if (fTabela.isEmpty())
        throw EErro(QStringLiteral("Cadastro sem tabela definida !"));
    QStringList sempre;
    for (const auto& c : fCampos)
        if (c->fSempreGravar)
            sempre << c->fCampo;
    TServiceCadastro::doGravarRegistro(dts, fTabela, fCampoChave, fInserindo, fChaveGerada, sempre);
}

QWidget* TfrmPadraoCadastro::doControleDoCampo(const QString& aColuna) const
{
    for (const auto& c : fCampos)
        if (c->fCampo.compare(aColuna, Qt::CaseInsensitive) == 0)
            return c->fControle;
    return nullptr;
}

void TfrmPadraoCadastro::doMostraRecusa(const QString& aMensagem, QWidget* aControle)
{
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), aMensagem);
    if (!aControle)
        return;
    // the page that holds the field comes to the front, then the cursor goes into it
    for (QTabWidget* abas : findChildren<QTabWidget*>())
        for (int i = 0; i < abas->count(); ++i)
            if (abas->widget(i)->isAncestorOf(aControle))
                abas->setCurrentIndex(i);
    if (QWidget* foco = focavel(aControle))
        foco->setFocus(Qt::OtherFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(aControle))
        e->selectAll();
}

void TfrmPadraoCadastro::sSpeedButton1Click()
{
    try {
        doValidaCampos();
        doValidar();
        doValidaUnicos();
    } catch (const EAbort&) {
        return;
    } catch (const EValidacao& e) {
        doMostraRecusa(e.Mensagem(), e.Controle);
        return;
    } catch (const ERecusaCampo& e) {
        doMostraRecusa(e.Mensagem(), doControleDoCampo(e.Campo));
        return;
    } catch (const std::exception& e) {
        // A check that could not run (the uniqueness query) is told like any database error; the window's own
        // refusals raised as plain errors are shown as they are.
        const QString mensagem = MensagemDe(e);
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"),
            THelperErroBanco::doTraduz(mensagem).isEmpty()
                ? mensagem
                : THelperErroBanco::doMensagem(QStringLiteral("VERIFICAR ") + lblTitulo->text(), mensagem));
        return;
    }
    try {
        doControlesParaRegistro();
        doGravar();
        done(QDialog::Accepted);
    } catch (const EAbort&) {
    } catch (const EValidacao& e) {
        doMostraRecusa(e.Mensagem(), e.Controle);
    } catch (const ERecusaCampo& e) {
        doMostraRecusa(e.Mensagem(), doControleDoCampo(e.Campo));
    } catch (const std::exception& e) {
        TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"),
            THelperErroBanco::doMensagem(QStringLiteral("GRAVAR ") + lblTitulo->text(), MensagemDe(e)));
    }
}

void TfrmPadraoCadastro::reject()
{
    if (IsAlterado()
        && TfrmWindowsAlert::doExibeConfirmationNao(QStringLiteral("CONFIRMAÇÃO"),
               QStringLiteral("Descartar o que foi digitado neste cadastro ?"), TTipoMensagem::tmQuestionWarning)
            != TModalResult::mrYes)
        return;
    QDialog::reject();
}

void TfrmPadraoCadastro::doPreparaControles()
{
    for (const auto& c : fCampos) {
        if (!c->fChave)
            continue;
        if (auto* e = qobject_cast<QLineEdit*>(c->fControle))
            e->setReadOnly(!fInserindo);
        else if (auto* m = qobject_cast<QPlainTextEdit*>(c->fControle))
            m->setReadOnly(!fInserindo);
    }
    // Read-only fields look read-only (the style reads the property when the widget is polished again).
    for (const auto& c : fCampos) {
        c->fControle->style()->unpolish(c->fControle);
        c->fControle->style()->polish(c->fControle);
    }
}

void TfrmPadraoCadastro::doOrdemTabulacao()
{
    QWidget* anterior = nullptr;
    auto encadeia = [&anterior](QWidget* w) {
        if (!w || !(w->focusPolicy() & Qt::TabFocus))
            return;
        if (anterior)
            QWidget::setTabOrder(anterior, w);
        anterior = w;
    };
    for (const auto& c : fCampos) {
        encadeia(focavel(c->fControle));
        for (QWidget* w : c->fJuntos)
            encadeia(w);
    }
    encadeia(sSpeedButton1);
}

void TfrmPadraoCadastro::doFocaPrimeiro()
{
    for (const auto& c : fCampos) {
        QWidget* w = c->fControle;
        if (!w->isEnabled() || !w->isVisibleTo(this) || somenteLeitura(w))
            continue;
        if (QWidget* foco = focavel(w)) {
            foco->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    sSpeedButton1->setFocus(Qt::TabFocusReason);
}

void TfrmPadraoCadastro::showEvent(QShowEvent* aEvento)
{
    if (!fCarregado) {
        doPreparaControles();
        doRegistroParaControles();
        doAposCarregar();
        doOrdemTabulacao();
        adjustSize();
        // Centred on the program's window (the screen when there is none).
        const QWidget* janela = parentWidget() ? parentWidget()->window() : nullptr;
        QRect area = janela && janela->isVisible() ? janela->frameGeometry() : QRect();
        if (!area.isValid())
            if (const QScreen* tela = QGuiApplication::primaryScreen())
                area = tela->availableGeometry();
        if (area.isValid())
            move(area.center() - rect().center());
        fValoresIniciais = doValoresAtuais();
        fCarregado = true;
    }
    QDialog::showEvent(aEvento);
    doFocaPrimeiro();
}

void TfrmPadraoCadastro::keyPressEvent(QKeyEvent* aEvento)
{
    const bool salvar = aEvento->key() == Qt::Key_F10
        || (aEvento->key() == Qt::Key_S && aEvento->modifiers().testFlag(Qt::ControlModifier));
    if (salvar) {
        sSpeedButton1Click();
        return;
    }
    if (aEvento->key() == Qt::Key_Return || aEvento->key() == Qt::Key_Enter) {
        // Enter moves on, as in the fiscal programs the users know. It presses only the window's own buttons
        // (GRAVAR): a check box keeps its state and a lookup beside a field is never fired by it (Space does).
        auto* b = qobject_cast<QAbstractButton*>(focusWidget());
        if (b && !b->isCheckable() && !pnlConteudo->isAncestorOf(b))
            b->click();
        else
            doProximoCampo();
        return;
    }
    QDialog::keyPressEvent(aEvento);
}

void TfrmPadraoCadastro::doProximoCampo()
{
    QWidget* inicio = focusWidget();
    // the buttons of the form's body (lookups, pickers) are passed over: Enter goes from field to field
    for (int i = 0; i < 100; ++i) {
        focusNextChild();
        auto* b = qobject_cast<QAbstractButton*>(focusWidget());
        if (!b || b->isCheckable() || !pnlConteudo->isAncestorOf(b) || focusWidget() == inicio)
            return;
    }
}

bool TfrmPadraoCadastro::eventFilter(QObject* aObjeto, QEvent* aEvento)
{
    if (aEvento->type() == QEvent::KeyPress) {
        auto* tecla = static_cast<QKeyEvent*>(aEvento);
        const bool enter = tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter;
        auto* memo = qobject_cast<QPlainTextEdit*>(aObjeto);
        // In a one-line box Enter moves on; in a real multi-line box it breaks the line.
        if (enter && memo && memo->property("notivoLinhaUnica").toBool()) {
            doProximoCampo();
            return true;
        }
        if (memo
            && (tecla->key() == Qt::Key_F10
                || (tecla->key() == Qt::Key_S && tecla->modifiers().testFlag(Qt::ControlModifier)))) {
            sSpeedButton1Click();
            return true;
        }
    }
    return QDialog::eventFilter(aObjeto, aEvento);
}
