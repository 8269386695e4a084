#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The named datasets of the DANFE, event and voiding printouts: what the report builder takes from the
// documents and the drawing reads. Texts are already formatted for print (decimal comma, CNPJ masks,
// key in groups); the F fields of the contract stay numbers.

struct TDANFEIdentificacao
{
    QString Id;
    double Versao = 4.0;
    QString Chave;
    QString cUF, cNF, NatOp, IndPag, Mod_, Serie, NNF, DEmi, DSaiEnt, TpNF, CMunFG, TpImp, TpEmis, CDV, TpAmb, FinNFe,
        ProcEmi, VerProc, HoraSaida, MensagemFiscal, URL, xPed;
};

struct TDANFEEmitente
{
    QString CNPJ, XNome, XFant, XLgr, Nro, XCpl, XBairro, CMun, XMun, UF, CEP, CPais, XPais, Fone, IE, IM, IEST, CRT,
        DESCR_CST, DADOS_ENDERECO;
};

struct TDANFEDestinatario
{
    QString CNPJCPF, XNome, XLgr, Nro, XCpl, XBairro, CMun, XMun, UF, CEP, CPais, XPais, Fone, IE, Consumidor;
};

struct TDANFEProduto
{
    QString CProd, cEAN, XProd, infAdProd, NCM, EXTIPI, genero, CFOP, UCom;
    double QCom = 0, VUnCom = 0;
    QString VProd, cEANTrib, UTrib;
    double QTrib = 0, vUnTrib = 0;
    QString vFrete, vOutro, vSeg, vDesc, ORIGEM, CST, vBC, pICMS, vICMS, vIPI, vIPIDevol, pIPI, VTotTrib, ChaveNFe,
        vISSQN, vBcISSQN, vBcST, pMVAST, pICMSST, vICMSST, DescricaoProduto, Unidade, Quantidade, ValorUnitario,
        ValorLiquido, ValorAcrescimos, ValorDescontos, xPed, nItemPed;
};

struct TDANFEParametros
{
    QString poscanhoto, ResumoCanhoto, Mensagem0, Imagem, Sistema, Usuario, Site, Email, Desconto, TotalLiquido,
        ChaveAcesso_Descricao, Contingencia_ID, Contingencia_Descricao, Contingencia_Valor;
    int LinhasPorPagina = 0;
    QString LogoExpandido, DESCR_CST, ConsultaAutenticidade, sDisplayFormat;
    int iFormato = 0, Casas_qCom = 2, Casas_vUnCom = 2;
    QString Mask_qCom, Mask_vUnCom;
    QByteArray LogoCarregado;
    QString ImprimeEm1Linha, ImprimeEmDuasLinhas, DescricaoViaEstabelec;
    int QtdeItens = 0;
    QString ExpandirDadosAdicionaisAuto;
    int ImprimeDescAcrescItem = 0;
    QString nProt;
    QDateTime dhRecbto;
    QString poscanhotolayout;
    bool ExibeICMSDesoneradoComoDesconto = false;
};

struct TDANFEDuplicata
{
    QString NDup, DVenc;
    double VDup = 0;
    QString ChaveNFe;
};

struct TDANFECalculoImposto
{
    double VBC = 0, VICMS = 0, VBCST = 0, VST = 0, VProd = 0, VFrete = 0, VSeg = 0, VDesc = 0, vICMSDeson = 0, VII = 0,
           VIPI = 0, VPIS = 0, VCOFINS = 0, VOutro = 0, VNF = 0, VTotTrib = 0, VTribPerc = 0;
    QString VTribFonte;
    double vTotPago = 0, vTroco = 0, ValorApagar = 0, VFCP = 0, VFCPST = 0, VFCPSTRet = 0, VIPIDevol = 0;
    // Interstate ICMS partition and the totals of the tax reform (IBS, CBS, selective tax, vNFTot).
    double vICMSUFDest = 0, vICMSUFRemet = 0, vFCPUFDest = 0;
    bool TemIBSCBS = false;
    double vBCIBSCBS = 0, vIBSUF = 0, vIBSMun = 0, vIBS = 0, vCBS = 0, vIS = 0, vNFTot = 0;
};

struct TDANFETransportador
{
    QString ModFrete, CNPJCPF, XNome, IE, XEnder, XMun, UF;
};

struct TDANFEVeiculo
{
    QString PLACA, UF, RNTC;
};

struct TDANFEVolume
{
    double QVol = 0;
    QString Esp, Marca, NVol;
    double PesoL = 0, PesoB = 0;
};

struct TDANFEISSQN
{
    double vSERV = 0, vBC = 0, vISS = 0, vDescIncond = 0, vISSRet = 0;
};

struct TDANFEFatura
{
    int iForma = 0;
    QString Pagamento, nFat;
    double vOrig = 0, vDesc = 0, vLiq = 0;
};

struct TDANFELocal
{
    QString CNPJ, XLgr, Nro, XCpl, XBairro, CMun, XMun, UF, XNome, CEP, CPais, XPais, Fone, IE;
};

struct TDANFEInformacoesAdicionais
{
    QString OBS;
    int LinhasOBS = 0;
    QString MensagemSEFAZ;
};

struct TDANFEPagamento
{
    QString tPag;
    double vPag = 0, vTroco = 0;
    QString CNPJ, tBand, cAut;
};

struct TDANFEEvento
{
    QString DescricaoTipoEvento, Modelo, Serie, Numero, MesAno, Barras, ChaveAcesso;
    int cOrgao = 0;
    QString tpAmb;
    QDateTime dhEvento;
    QString TipoEvento, DescEvento;
    int nSeqEvento = 0;
    QString versaoEvento;
    int cStat = 0;
    QString xMotivo, nProt;
    QDateTime dhRegEvento;
    QString xJust, xCondUso, xCorrecao;
};

struct TDANFEInutilizacao
{
    QString ID, CNPJ, nProt;
    int Modelo = 0, Serie = 0, Ano = 0, nNFIni = 0, nNFFin = 0;
    QString xJust, versao, TpAmb, verAplic;
    int cStat = 0;
    QString xMotivo, cUF;
    QDateTime dhRecbto;
};

// Every dataset of one print, emptied and refilled for each document.
struct TDANFEDados
{
    TDANFEIdentificacao Identificacao;
    TDANFEEmitente Emitente;
    TDANFEDestinatario Destinatario;
    QList<TDANFEProduto> DadosProdutos;
    TDANFECalculoImposto CalculoImposto;
    // Empty ModFrete and name: no carrier record.
    TDANFETransportador Transportador;
    TDANFEVeiculo Veiculo;
    QList<TDANFEVolume> Volumes;
    QList<TDANFEEvento> Eventos;
    TDANFEISSQN ISSQN;
    QList<TDANFEFatura> Fatura;
    QList<TDANFELocal> LocalRetirada;
    QList<TDANFELocal> LocalEntrega;
    TDANFEInformacoesAdicionais InformacoesAdicionais;
    QList<TDANFEPagamento> Pagamento;
    TDANFEParametros Parametros;
    QList<TDANFEDuplicata> Duplicatas;
    QList<TDANFEInutilizacao> Inutilizacao;
    // Report variable PossuiNFe of the event document: the NF-e datasets are filled too.
    bool PossuiNFe = false;
    // Layout to draw (tiRetrato, tiPaisagem, tiSimplificado as the NF-e's tpImp codes 1, 2, 3).
    int Layout = 1;
};
