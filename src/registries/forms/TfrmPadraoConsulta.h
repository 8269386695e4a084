#pragma once

#include "data/TClientDataSet.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QWidget>
#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class TfrmPadraoCadastro;
class TModeloConsulta;

// One data column of a registry's grid. Formato turns the stored value into what is shown (words for
// coded columns, masks for documents); sorting by a header click uses the stored value.
struct TColunaGrade
{
    QString Campo;
    QString Titulo;
    int Largura = 0; // 0: stretches
    Qt::Alignment Alinhamento = Qt::AlignLeft | Qt::AlignVCenter;
    std::function<QString(const QVariant&)> Formato = {};
    // Colours of a cell by its stored value (an invalid colour keeps the grid's).
    std::function<QColor(const QVariant&)> CorTexto = {};
    std::function<QColor(const QVariant&)> CorFundo = {};
};

// The read-only grid of the list windows: shows "Não existem registros" when empty.
class TGradeConsulta : public QTableView
{
    Q_OBJECT
public:
    using QTableView::QTableView;

protected:
    void paintEvent(QPaintEvent* aEvento) override;
};

// Base list window of the registries, embedded as a tab of the main window: search box (a new search at
// every keystroke, without regard to case, accents and punctuation when the service uses THelperPesquisa),
// INCLUIR, ATUALIZAR, FECHAR, a grid with an Editar and an Excluir button per row, sorted by a click on a
// header, and the number of rows under it.
// Keys: Enter or F2 edits the current row, Insert or F3 adds one, Delete asks before deleting (NÃO marked),
// F5 searches again; Down or Enter in the search box goes to the grid, typing in the grid goes to the search.
// A search brings one page of rows (PAGINA) when the service takes the limit of LimitePesquisa(); scrolling to
// the end of the grid, or End / PageDown on its last row, brings the next one. The count under the grid reads
// "100+ registros" while more rows match.
class TfrmPadraoConsulta : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmPadraoConsulta(QWidget* aPai = nullptr);
    ~TfrmPadraoConsulta() override;

    TClientDataSet cdsRegistro;
    // The record a "Duplicar" copies, read again from the database.
    TClientDataSet cdsMatriz;

    // The file dialog of "IMPORTAR VIA XML" (replaceable for tests).
    static std::function<QStringList()> fEscolheXmls;

    // Rows a search brings at a time: more than a grid shows on a large screen.
    static constexpr int PAGINA = 100;

    void doPesquisar();
    // The next page of the same search (nothing when every matching row is shown).
    void doCarregarMais();
    // Whether more rows match than the grid shows.
    bool IsHaMais() const { return fHaMais; }
    TModeloConsulta* Modelo() const { return fModelo.get(); }
    // Column index of the "Editar" and "Excluir" buttons in the grid.
    int ColunaEditar() const;
    int ColunaExcluir() const;
    // Row of cdsRegistro (0-based) shown at a grid row, and the current one (-1 when none).
    int doLinhaDados(int aLinhaGrade) const;
    int doLinhaAtual() const;

signals:
    // FECHAR: the main window removes this window by its name.
    void FecharSolicitado(const QString& aNome);

public slots:
    // INCLUIR (a table that is not typed by hand gives the button another action).
    virtual void sSpeedButton1Click();
    void btnAtualizarClick();
    void sSpeedButton3Click(); // FECHAR
    // aLinha: row of cdsRegistro (0-based).
    virtual void doEditar(int aLinha);
    virtual void doExcluir(int aLinha);

protected:
    void doDefineTitulo(const QString& aTitulo, const QString& aDica);
    void doDefineColunas(const QList<TColunaGrade>& aColunas);
    // More button columns after "Editar" and "Excluir" (caption, colour); a click calls doBotao with the
    // button's index (0 and 1 are Editar and Excluir, the extra ones follow).
    void doDefineBotoes(const QList<QPair<QString, QColor>>& aBotoes);
    virtual void doBotao(int aBotao, int aLinha);
    // A button drawn grey and not answering in that row of cdsRegistro.
    virtual bool IsBotaoHabilitado(int aBotao, int aLinha) const;
    // Opens the edit window over the current row (aInserindo: over a new one).
    virtual void doAbreCadastro(bool aInserindo);
    virtual void doConsultar(const QString& aTermo) = 0;
    // The row limit doConsultar passes to its service: the rows shown so far plus one, which only tells
    // whether more match. A window whose service takes no limit never calls it and shows every row.
    int LimitePesquisa() const;
    virtual TfrmPadraoCadastro* doCriaCadastro() = 0;
    // Deletes the current row of cdsRegistro in the database.
    virtual void doExcluirRegistro() = 0;
    virtual void cdsRegistroNewRecord(TClientDataSet& aCDS);
    // "Duplicar": asks "Deseja DUPLICAR o <aRegistro> "<name>" ?", reads that row's record again with
    // aConsulta(key, cdsMatriz), copies it into a new row and opens the window of doCriaCadastro over it with
    // the emitter selector free; the save gives the copy a new key.
    void doDuplicarRegistro(int aLinha,
        const QString& aRegistro,
        const QString& aCampoChave,
        const QString& aCampoNome,
        const std::function<void(int, TClientDataSet&)>& aConsulta);

    // Counts of an import of NF-e XML files.
    struct TResultadoXml
    {
        int Lidos = 0;
        int Inseridos = 0;
        int Duplicados = 0;
        QStringList Erros;
    };
    // "IMPORTAR VIA XML": asks aPergunta + the emitter in use's name + " ?", lets the user pick the files,
    // runs aImportar(files, emitter) under the wait window and tells the counts (and the files not saved),
    // then searches again.
    void doImportarXml(
        const QString& aPergunta, const std::function<TResultadoXml(const QStringList&, int)>& aImportar);
    // "Lendo %1 de %2 XMLs ..." in the wait window.
    static void doAguardeArquivo(int aAtual, int aTotal);
    // One more button in the search row, after ATUALIZAR.
    QPushButton* doBotaoPesquisa(const QString& aTexto, const QString& aNome, const QColor& aCor);

    // How a failed search is told to the user.
    virtual void doMostraErroPesquisa(const QString& aMensagem);
    void showEvent(QShowEvent* aEvento) override;
    void keyPressEvent(QKeyEvent* aEvento) override;
    bool eventFilter(QObject* aObjeto, QEvent* aEvento) override;

    QLabel* lblTitulo;
    // The row of the search box and its buttons (a derived window adds its own controls there).
    QHBoxLayout* lytPesquisa;
    QLineEdit* edtPesquisa;
    QPushButton* sSpeedButton1;
    QPushButton* btnAtualizar;
    QPushButton* sSpeedButton3;
    TGradeConsulta* cxGrid1;
    QLabel* lblRegistros;

private:
    // Opens the edit window after aPrepara put cdsRegistro in the state to edit.
    void doExecutaCadastro(bool aInserindo, bool aHabilitaEmissor, const std::function<void()>& aPrepara);
    void doAjustaColunas();
    void doAtualizaContagem();
    bool doTeclaComum(QKeyEvent* aEvento);
    std::unique_ptr<TModeloConsulta> fModelo;
    QSortFilterProxyModel* fOrdenacao;
    bool fPesquisou = false;
    // Rows of the current search asked for, the term they belong to, and whether more match.
    int fLimite = PAGINA;
    QString fTermo;
    bool fHaMais = false;
    mutable bool fLimiteLido = false;
    bool fCarregando = false;
    QList<QPair<QString, QColor>> fBotoes;
};
