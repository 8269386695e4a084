#pragma once

#include "fiscal/model/TNFeEnums.h"
#include "nfe/TMemoriaCalculo.h"
#include "nfe/TServiceNfeCadastroProduto.h"
#include "registries/forms/TfrmPadraoCadastro.h"

#include <QHash>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class TCampoLista;
class TCampoNumerico;
class TPesquisaRapida;

// "PRODUTO - NOTA FISCAL ELETRÔNICA": one item of an NF-e, typed or changed on the current row of the entry
// window's item dataset. The product search copies the product's fiscal defaults into the item; only the tax
// groups the emitter's regime and the chosen CST/CSOSN need are shown; leaving a value that feeds a tax runs
// that calculation of the tax engine, and "MEMÓRIA DE CÁLCULO" shows how every figure was reached. GRAVAR
// checks the item and posts the row; the entry window then sums the totals.
class TfrmNfeCadastroProduto : public TfrmPadraoCadastro
{
    Q_OBJECT
public:
    explicit TfrmNfeCadastroProduto(TClientDataSet& aItens, QWidget* aPai = nullptr);
    ~TfrmNfeCadastroProduto() override;

    // Set by the entry window before showing.
    TTipoNFe fTipoNotaFiscal = tnSaida;
    TpcnFinalidadeNFe fFinalidadeNotaFiscal = fnNormal;
    TpcnDestinoOperacao fDestinoOperacao = doInterna;
    TpcnModalidadeFrete fModalidadeFrete = mfContaEmitente;
    bool fPermiteDesconto = true;
    QString fPedido;
    // The calculation tables shared by the items of one NF-e (loaded on showing when not given).
    TRecursosCalculo fRecursos;
    // Set on showing from the emitter's CRT minus 1.
    TpcnCRT fEnquadramentoEmpresa = crtRegimeNormal;

    TClientDataSet cdsProduto;
    TClientDataSet cdsProdutosPesquisa;

    TContextoItemNfe Contexto() const;
    const TGruposItem& Grupos() const { return fGrupos; }
    const TMemoriaCalculo& Memoria() const { return fMemoria; }
    TPesquisaRapida* PesquisaProduto() const { return fPesquisa; }

    void doCarregaProduto();
    void doAjustaAbaSimplesNacional();
    void doAjustaCFOP();
    void doAjustaCampoDevolucao();
    // The visibility rules of the groups (credit, ICMS Próprio, ST, CSOSN 900, returned IPI) and the
    // read-only state of the value edits, for the situation code now chosen.
    void doAjustaGrupos();
    // Runs what leaving aControle runs (nothing for a control without a calculation).
    void doSaiuDoCampo(QWidget* aControle);
    void doRecalcularIbsCbs();
    void doCalcularDifalBaseDupla();
    void doPickCst();
    void doPickCClassTrib();
    void doMostraMemoria();

    // controls, named after their columns (the Simples tab's copies end in _SN)
    QLineEdit* DESCRICAO;
    TCampoNumerico* QUANTIDADE;
    TCampoLista* UND;
    TCampoLista* CFOP;
    TCampoNumerico* VL_UNITARIO;
    TCampoNumerico* VL_DESCONTO;
    TCampoNumerico* VL_TOTAL;
    TCampoNumerico* SUB_TOTAL;
    TCampoNumerico* VL_SEGURO;
    TCampoNumerico* VL_FRETE;
    TCampoNumerico* VL_OUTROS;
    QLineEdit* PEDIDO;
    QLineEdit* ITEM_PEDIDO;
    QLineEdit* C_BENEF;
    QPushButton* btnMemoria;
    QTabWidget* pgcImpostos;
    QWidget* tabSimplesNacional;
    QWidget* tabRegimeNormal;
    QWidget* tabIPI;
    QWidget* tabPartilha;
    QWidget* tabReforma;
    QGroupBox* grpCredito;
    QGroupBox* grpIcmsProprio;
    QGroupBox* grpST; // normal regime
    QGroupBox* grpSTSimples;
    QGroupBox* grpCsosn900;
    QGroupBox* grpIpiDevolucao;
    TCampoLista* CSOSN;
    TCampoLista* CST;
    QCheckBox* INCIDE_IPI_NO_ICMS;
    QLineEdit* IBSCBS_CST;
    QLineEdit* CCLASSTRIB;
    QToolButton* btnCstReforma;
    QToolButton* btnCClassTrib;
    QPushButton* btnRecalcularIbsCbs;
    QPushButton* btnDifalBaseDupla;

protected:
    void doValidar() override;
    void doGravar() override;
    void showEvent(QShowEvent* aEvento) override;

private:
    struct TAbaIcms;
    // The window's parts, built in tab order: the item's values, then one function per tax tab.
    QWidget* doCriaItem(QWidget* aConteudo);
    QWidget* doCriaAbaIcms(TAbaIcms& aAba, bool aSimples);
    void doCriaAbaIpi();
    void doCriaAbasPisCofins();
    void doCriaAbaInfAdicionais();
    void doCriaAbaCombustivel();
    void doCriaAbaPartilha();
    void doCriaAbaReforma();
    void doCriaPesquisaProduto();
    // What leaving each value edit (or changing a CST) runs.
    void doLigaCalculos();
    TCampoNumerico* doNumero(const QString& aNome, int aCasas, bool aSomenteLeitura = false);
    QLineEdit* doTexto(const QString& aNome, int aTamanho, bool aMaiusculas = false);
    TCampoLista* doLista(const QString& aNome);
    void doVinculaCampos();
    void doCarregaListas();
    void doMostraRegistro();
    // Pushes the controls into the row, runs the engine operation, shows the row again; errors in "ERRO".
    void doCalcula(const std::function<void(TCalculoImpostoItem&)>& aOperacao, bool aItemInteiro);
    void doGatilho(QWidget* aControle, std::function<void()> aAcao);
    void doRetidoPorUnidade(const QString& aCampo, const QString& aCampoUnidade);
    QWidget* doControleDoCampo(const QString& aCampo) const;
    // The CST x cClassTrib list (only the lines of aCstTravado when given); the chosen line fills the item.
    void doEscolheClassificacao(const QString& aCstTravado);

    std::unique_ptr<TAbaIcms> fSimples;
    std::unique_ptr<TAbaIcms> fNormal;
    TPesquisaRapida* fPesquisa = nullptr;
    TProdutoCalculo fBases;
    TGruposItem fGrupos;
    TMemoriaCalculo fMemoria;
    QHash<QWidget*, std::function<void()>> fGatilhos;
    QList<TCampoNumerico*> fValoresVariaveis;
    double fAliquotaSN = 0;
    bool fReforma = false;
    bool fMostrando = false;
    bool fPreparado = false;
};
