#pragma once

#include "nfe/TServiceNfeCadastroProduto.h"
#include "registries/forms/TfrmPadraoCadastro.h"

#include <QHash>
#include <QList>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class TCampoData;
class TCampoLista;
class TCampoNumerico;
class TGrupoOpcoes;
class TModeloGrade;
class TPesquisaRapida;
class TfrmNfeCadastroProduto;

// "NOTA FISCAL ELETRÔNICA": one NF-e typed or changed while it is in typing. It edits the header row it is
// given (the NF-e list's current row, in insert or edit state), keeps the items in cdsItem, opens the item
// window for each item, sums the item values into the header totals and on GRAVAR checks the NF-e and saves
// header and items in one transaction (status A for a new one).
class TfrmNfeCadastro : public TfrmPadraoCadastro
{
    Q_OBJECT
public:
    explicit TfrmNfeCadastro(TClientDataSet& aCabecalho, QWidget* aPai = nullptr);
    ~TfrmNfeCadastro() override;

    // A new NF-e of the emitter in use (defaults of a new NF-e) typed in the window; true when it was saved.
    // Used by the main window until the NF-e list opens the entry itself.
    static bool doNovaNfe(QWidget* aPai);
    // The stored NF-e of that key of the emitter in use: one in typing (A) is opened to be changed, any other
    // status (or aSomenteLeitura) only to be looked at. True when it was saved. Unknown key: EErro.
    static bool doAbrirNfe(
        int aNumero, int aSerie, const QString& aAmbiente, QWidget* aPai, bool aSomenteLeitura = false);

    // Shows the NF-e without letting anything change (no GRAVAR, no item changes); set before showing.
    void SomenteLeitura(bool aSomenteLeitura) { fSomenteLeitura = aSomenteLeitura; }
    bool IsSomenteLeitura() const { return fSomenteLeitura; }

    TClientDataSet cdsItem;
    TClientDataSet cdsNatureza;
    TClientDataSet cdsMeioPagamento;
    TClientDataSet cdsMensagem;
    TClientDataSet cdsTransportadora;
    TClientDataSet cdsCliente;

    void doCarregaLookups();
    void doCarregaItensNfe();
    void doCarregaCliente();
    void doCalculaTotalItens(bool aRecalculaDesconto);
    void doCalculaTotalNFe();
    void doZerarDescontoItens();
    // Spreads the value typed beside the button over the items (their taxes are computed again).
    void doRatearDesconto();
    void sSpeedButton4Click(); // add an item
    void doEditarItem(int aLinha);
    void doExcluirItem(int aLinha);
    void MENSAGEMClick();
    // Anything typed that saving would keep: the header or the items.
    bool IsAlteradoTudo() const;
    TContextoItemNfe Contexto() const;
    TPesquisaRapida* PesquisaCliente() const { return fPesquisa; }

    // How the item window is shown (tests drive it without a modal loop); returns its result.
    std::function<int(TfrmNfeCadastroProduto&)> fExecutarItem;

    // controls, named as the columns or the window's own names
    TCampoLista* NATUREZA_OPERACAO;
    QLineEdit* NUMERO;
    QLineEdit* SERIE;
    TCampoData* DT_EMISSAO;
    TCampoData* DTHR_SAIDA;
    QLineEdit* CLIENTE;
    TCampoLista* MEIO_PAGAMENTO;
    QCheckBox* CONSUMIDOR_FINAL;
    QCheckBox* USAR_ENDERECO_ENTREGA;
    QLineEdit* PEDIDO;
    TGrupoOpcoes* TIPO_OPERACAO;
    TGrupoOpcoes* DESTINO_OPERACAO;
    TGrupoOpcoes* FINALIDADE;
    TGrupoOpcoes* FORMA_PAGAMENTO;
    TGrupoOpcoes* MODALIDADE_FRETE;
    QLabel* lblTotalNfe;
    QTabWidget* pgcPaginas;
    QTableView* grdItens;
    QPushButton* sSpeedButton4;
    TCampoLista* TRANSPORTADORA;
    QPlainTextEdit* INFO_COMPLEMENTAR;
    TCampoLista* MENSAGEM;
    QPlainTextEdit* NOTAS_REFERENCIADAS;
    TCampoLista* cmbTipoAtendimento;
    TCampoData* DATA_PREVISAO;
    TCampoLista* cmbTipoGuia;
    QPushButton* btnRecalcularTotalizador;
    QPushButton* btnZerarDescontos;
    TCampoNumerico* edtDescontoRateio;
    QPushButton* btnRatearDesconto;

public slots:
    void reject() override;

protected:
    void doValidar() override;
    void doGravar() override;
    void doAposCarregar() override;
    void showEvent(QShowEvent* aEvento) override;
    bool eventFilter(QObject* aObjeto, QEvent* aEvento) override;

private:
    // aMensagem, and where the natures of operation are registered when there is none yet.
    QString doSemNatureza(const QString& aMensagem) const;
    // The NF-e's environment in the title bar (Produção red, Homologação amber).
    void doMostraAmbiente();
    QLabel* lblAmbiente = nullptr;
    QWidget* doCriaCabecalho();
    QWidget* doCriaPaginaProdutos();
    QWidget* doCriaPaginaTransportadora();
    QWidget* doCriaPaginaInfComplementar();
    QWidget* doCriaPaginaReferenciadas();
    QWidget* doCriaPaginaOutrasInformacoes();
    QWidget* doCriaPaginaTotalizadores();
    void doCriaPesquisaCliente();
    void doVinculaCampos();
    void doMostraRegistro();
    void doMostraTotal();
    // Opens the item window on the current row of cdsItem (in insert or edit state); true on OK.
    bool doAbreItem(bool aNovo);
    void doMostraErro(const std::exception& aErro);
    QWidget* doControleDoCampo(const QString& aCampo) const;
    int IdEmpresa() const;
    void doAplicaSomenteLeitura();

    TModeloGrade* fModeloItens = nullptr;
    TPesquisaRapida* fPesquisa = nullptr;
    TRecursosCalculo fRecursos;
    QList<int> fItensExcluidos; // stored items deleted here: removed from the database with the save
    QHash<int, TProdutoCalculo> fBasesProdutos;
    bool fMostrando = false;
    bool fPreparado = false;
    bool fSomenteLeitura = false;
};
