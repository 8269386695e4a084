#pragma once

#include <QString>

// Fixed program constants shared by every layer.
namespace Constantes {
inline const QString ARQUIVO_INI = QStringLiteral("String_Conexao.ini");
inline const QString ARQUIVO_VERSAO_SERVIDOR = QStringLiteral("VersaoServidor.ini");
inline const QString ARQUIVO_SCRIPT_ATUALIZACAO = QStringLiteral("ScriptAtualizacaoVersoes.sql");
inline const QString PASTA_ATUALIZACAO = QStringLiteral("atualizacao/ospreynf/");
inline const QString PASTA_ATUALIZACAO_GLOBAL = QStringLiteral("atualizacao/global/");
inline const QString EXECUTAVEL = QStringLiteral("Notivo.exe");
inline const QString EXECUTAVEL_TEMP = QStringLiteral("Notivo_temp.exe");
inline const QString EXECUTAVEL_BKP = QStringLiteral("Notivo_bkp.exe");
inline const QString EXECUTAVEL_AUXILIAR = QStringLiteral("ZezoDavidevira.exe");

// Paths of the maker's REST API, appended to the base address read from PARAMETROS/REST_API_BASE.
inline const QString REST_DATA_ATUAL = QStringLiteral("/sistema/current-date");
inline const QString REST_CONFIG_SMTP = QStringLiteral("/config/smtp");
inline const QString REST_CNPJ = QStringLiteral("/cnpj/find/%1/%2/%3");
inline const QString REST_CCLASSTRIB = QStringLiteral("/tributacao/cclasstrib");
} // namespace Constantes

// State of an NF-e record (TB_NFE.SITUACAO letters: A E C T D P I R).
enum class TStatusNfe {
    tnfNone,
    tnfEmDigitacao,
    tnfAutorizada,
    tnfCancelada,
    tnfTimeout,
    tnfDenegada,
    tnfProcessando,
    tnfConsumoIndevido,
    tnfDuplicada
};

enum class TAggregateRetorne { tarSomar, tarMaxima, tarContar, tarMedia };
