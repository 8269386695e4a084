#pragma once

#include "THelperMascara.h"
#include "core/EErro.h"
#include "data/TClientDataSet.h"
#include "iCampoValor.h"

#include <QDialog>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QToolButton;
class QFormLayout;

// A refused save: the message, and the control that gets the focus once the user has read it.
class EValidacao : public EErro
{
public:
    EValidacao(const QString& aMensagem, QWidget* aControle)
        : EErro(aMensagem)
        , Controle(aControle)
    {
    }
    QPointer<QWidget> Controle;
};

// One field of an edit window, declared once: the column it is bound to, how typing is kept and shown, its
// length, and the checks GRAVAR runs on it. Setters chain:
//   doCampo("CNPJ", edtCnpj, "CNPJ_CPF").Mascara(TMascara::tmCnpjCpf).Obrigatorio("Informe a CNPJ/CPF !")
//       .Unico({ "ID_TRANSPORTADORA", "RAZAO_SOCIAL" }, "CNPJ/CPF já cadastrado na transportadora %1 !");
class TCampoCadastro
{
public:
    // The field's name in messages ("CNPJ inválido ..."); by default the label it was declared with.
    TCampoCadastro& Rotulo(const QString& aRotulo);
    // How typing is kept and shown (line edits); masks with a check of their own run it on GRAVAR.
    TCampoCadastro& Mascara(TMascara aMascara);
    // Most characters kept; the column's own size also limits it when the database reports one. A stored
    // value already longer is shown whole and refused on save (aMensagem, or a message naming the field).
    TCampoCadastro& Tamanho(int aMaximo, const QString& aMensagem = QString());
    // Fewest characters (a message of its own: the registries word it differently).
    TCampoCadastro& Minimo(int aMinimo, const QString& aMensagem);
    // Refuses an empty field; without a message: "Informe " + label + " !".
    TCampoCadastro& Obrigatorio(const QString& aMensagem = QString());
    // Replaces the mask check's message (the value still has to pass it).
    TCampoCadastro& MensagemFormato(const QString& aMensagem);
    // A check of the field's value (non-empty): empty when valid, otherwise the message.
    TCampoCadastro& Regra(std::function<QString(const QVariant& aValor)> aRegra);
    // No other row of the window's table may hold the same value (compared without regard to case, accents
    // and punctuation). aDescricao: the columns naming the existing row, joined by " - " into %1 of aMensagem.
    TCampoCadastro& Unico(const QStringList& aDescricao, const QString& aMensagem);
    // The state the value belongs to (state registration checks).
    TCampoCadastro& UF(std::function<QString()> aUF);
    // A key typed by the user: read-only once the row exists.
    TCampoCadastro& Chave();
    // Written by every UPDATE, changed or not.
    TCampoCadastro& SempreGravar();
    // A multi-line text box that holds one line: Enter goes to the next field, pasted line breaks become spaces.
    TCampoCadastro& LinhaUnica();

    QWidget* Controle() const { return fControle; }
    const QString& Campo() const { return fCampo; }
    const QString& NomeNasMensagens() const { return fRotulo; }
    TMascara MascaraDoCampo() const { return fMascara; }
    int TamanhoMaximo() const;

private:
    friend class TfrmPadraoCadastro;
    QWidget* fControle = nullptr;
    QString fCampo;
    QString fRotulo;
    TMascara fMascara = TMascara::tmTexto;
    int fTamanho = 0;
    QString fMensagemTamanho;
    int fTamanhoColuna = 0;
    int fMinimo = 0;
    QString fMensagemMinimo;
    bool fObrigatorio = false;
    QString fMensagemObrigatorio;
    QString fMensagemFormato;
    std::vector<std::function<QString(const QVariant&)>> fRegras;
    QStringList fUnicoDescricao;
    QString fMensagemUnico;
    std::function<QString()> fUF;
    bool fChave = false;
    bool fSempreGravar = false;
    bool fLinhaUnica = false;
    std::vector<QWidget*> fJuntos;
};

// Base edit window of the registries: borderless, centred on the program's window, dragged by its title bar.
// It shows the list's current row (insert state for INCLUIR, edit state for Editar) in the declared fields,
// starts with the focus on the first editable one and tabs through them top to bottom, buttons last.
// Keys: Enter goes to the next field, F10 or Ctrl+S saves, Esc (or the close image) closes and asks before
// dropping changes. GRAVAR runs the fields' checks in the order they were declared (required, size, mask,
// the field's rules), then the window's own doValidar, then the uniqueness checks, and writes the row; a
// refusal names the field and puts the focus on it; database errors read as Portuguese sentences.
class TfrmPadraoCadastro : public QDialog
{
    Q_OBJECT
public:
    TfrmPadraoCadastro(TClientDataSet& aDts, const QString& aTitulo, QWidget* aPai = nullptr);
    ~TfrmPadraoCadastro() override;

    // True while the window adds a row; set by the list window before showing it.
    bool fInserindo = false;
    // The window's emitter selector (where it has one) is enabled: a copied row may go to another emitter.
    bool fHabilitaEmissor = false;

    // Binds a control to a column without placing it: QLineEdit, QPlainTextEdit, QCheckBox (1/0),
    // QComboBox (item data), or any control implementing iCampoValor (TGrupoOpcoes, TCampoCidade).
    TCampoCadastro& doVincula(QWidget* aControle, const QString& aCampo);
    void doRegistroParaControles();
    void doControlesParaRegistro();
    // Has anything been typed since the row was shown?
    bool IsAlterado() const;
    // The kept value of a bound control (masked text without its punctuation, the item of a list, ...).
    static QVariant doValorControle(QWidget* aControle);
    const std::vector<std::unique_ptr<TCampoCadastro>>& Campos() const { return fCampos; }

public slots:
    void sSpeedButton1Click(); // GRAVAR
    // Closing without saving: asks first when something was typed.
    void reject() override;

protected:
    // Checks that span fields, run after the declared ones; throw EValidacao (or EErro) to refuse.
    virtual void doValidar();
    // Writes the row; by default to the table given by doDefineTabela.
    virtual void doGravar();
    // After the row was shown in the controls, before the window remembers them as unchanged.
    virtual void doAposCarregar();
    void showEvent(QShowEvent* aEvento) override;
    void keyPressEvent(QKeyEvent* aEvento) override;
    bool eventFilter(QObject* aObjeto, QEvent* aEvento) override;

    // The table the window writes, its key column, and whether the key is generated (largest + 1).
    void doDefineTabela(const QString& aTabela, const QString& aCampoChave, bool aChaveGerada);
    // Places a labelled control (and the buttons that belong to it, on the same line) and binds it.
    TCampoCadastro& doCampo(const QString& aRotulo,
        QWidget* aControle,
        const QString& aCampo,
        std::initializer_list<QWidget*> aJuntos = {});
    // Places a labelled control that is not bound to a column.
    void doAdicionaCampo(const QString& aRotulo, QWidget* aControle);

    TClientDataSet& dts;
    QWidget* pnlTopo;
    QLabel* lblTitulo;
    QToolButton* imgFechar;
    QWidget* pnlConteudo;
    QFormLayout* fFormulario;
    QPushButton* sSpeedButton1;
    QString fTabela;
    QString fCampoChave;
    bool fChaveGerada = false;

private:
    void doValidaCampos();
    void doValidaUnicos();
    QString doRegistroExistente(const TCampoCadastro& aCampo, const QVariant& aValor) const;
    void doPreparaControles();
    void doOrdemTabulacao();
    void doFocaPrimeiro();
    QVariantList doValoresAtuais() const;
    void doMostraRecusa(const QString& aMensagem, QWidget* aControle);
    // The control bound to aColuna (a refusal of the service names its column), or none.
    QWidget* doControleDoCampo(const QString& aColuna) const;
    // Enter's move: the next field in the tab order, past the buttons of the form's body.
    void doProximoCampo();

    std::vector<std::unique_ptr<TCampoCadastro>> fCampos;
    QVariantList fValoresIniciais;
    bool fCarregado = false;
};
