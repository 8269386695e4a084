#pragma once

#include "data/TClientDataSet.h"

#include <QString>

// Emitters (TB_EMPRESA). The two secrets (CERTIFICADO_SENHA, SMTP_SENHA) are stored protected
// (TProtecaoDados) and only opened when handed to the component that needs them.
class TServiceEmissor
{
public:
    // CNPJ containing the first 14 characters of the term or legal name containing it; ordered by name.
    static void doConsultar(const QString& aTermo, TClientDataSet& aCDS, int aLimite = 0);
    // Deletes the emitter with its clients, products and NF-e still being typed; raises the refusal of
    // doMotivoNaoExcluir when there is one.
    static void doExcluir(int aId);
    // Why the emitter cannot be deleted (issued, voided, pending NF-e or number voidings); empty when it can.
    static QString doMotivoNaoExcluir(int aId);
    static void doInativarEmissor(int aIdEmissor);
    static bool CnpjNesseEnderecoJaExiste(
        const QString& aCNPJ, const QString& aStatus, int aIdEmissor, const QString& aRua);
    // All columns plus LABEL ("name - CNPJ"), only aStatus when given; ordered by legal name.
    static void doCarregarEmissores(TClientDataSet& aCDS, const QString& aStatus);
    // The one row; raises "Emissor não encontrado !".
    static void doCarregaEmissor(int aIdEmissor, TClientDataSet& aCDS);
    static int ToCountEmissores(const QString& aStatus);

    // A new row with the defaults (mail settings from PARAMETROS of the INI file); opens the table's
    // structure into aCDS when it is not open.
    static void doNovoRegistro(TClientDataSet& aCDS);
    static void doPreencheNovoRegistro(TClientDataSet& aCDS);
    // The save checks, first failure raised (EErro); aCDS's current row as edited.
    static void doValidar(TClientDataSet& aCDS);
    // Validates, protects the secrets and writes the row (INSERT leaves ID_EMPRESA to the database and puts
    // the new key into the row). Returns the key.
    static int doGravar(TClientDataSet& aCDS, bool aInserindo);

    // "P" (production) when WS_TIPO_AMBIENTE is P, else "H" (homologation), for the current row.
    static QString doAmbiente(const TClientDataSet& aCDS);
    // The series a new NF-e of the emitter gets: in homologation SERIE_INICIAL; in production the larger of
    // SERIE and SERIE_INICIAL.
    static int doSerieNovaNfe(const TClientDataSet& aCDS);

    // The sender address of the emitter's mail. Through the maker's relay (PARAMETROS/SMTP_RELAY_HOST) the
    // relay's own sender (SMTP_RELAY_REMETENTE); otherwise the SMTP user, the account the server lets send;
    // when that user is empty or is no e-mail address (a relay that takes no login, an API-key login such as
    // "apikey"), the emitter's own EMAIL. Raises EErro when none of them is an address.
    static QString doRemetenteEmail(const QString& aServidor, const QString& aUsuario, const QString& aEmailEmissor);
    static bool IsEnderecoEmail(const QString& aTexto);

    // The secrets in clear, for the fiscal component and the mail client only.
    static QString SenhaCertificado(const TClientDataSet& aCDS);
    static QString SenhaSmtp(const TClientDataSet& aCDS);
    // A secret as stored: protected (a value already protected is kept as it is).
    static QString doProtegeSegredo(const QString& aValor);

    // Names of the choices of SSLLIB, SSLTYPE and VERSAO_NFE, in the stored positions' order.
    static QStringList NomesSSLLib();
    static QStringList NomesSSLType();
    static QStringList NomesVersaoNFe();
};
