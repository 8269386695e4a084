#pragma once

// One database per kind for the whole run (embedded Firebird and SQLite always, the servers that the run
// reaches: see tests/comum/TiposBancoTeste.h), with the reference data, and the rows the NF-e records hang on:
// an emitter per test (so numbers start afresh), a client, a nature of operation, a carrier, products.

#include "../comum/TiposBancoTeste.h"
#include "core/TfrmWindowsAlert.h"
#include "data/TCriadorBanco.h"
#include "data/TFactoryConexao.h"
#include "data/TFactoryDataset.h"
#include "data/TServiceGeral.h"
#include "data/TdmDados.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <unistd.h>

namespace banco_nfe {

inline QTemporaryDir& Pasta()
{
    static QTemporaryDir dir;
    return dir;
}

using tipos_teste::TTipoTeste;

inline bool TemPostgres() { return tipos_teste::Disponivel(TTipoTeste::PostgreSQL); }

// The run's database of a kind; aBanco names another database on the same server (a child process of the
// run reaches its parent's database by name).
inline TParametrosBanco Parametros(TTipoTeste aTipo, const QString& aBanco = QString())
{
    TParametrosBanco p = tipos_teste::Parametros(aTipo, QStringLiteral("notivo_nfe"), Pasta().path());
    if (!aBanco.isEmpty())
        p.Banco = aBanco;
    return p;
}
inline TParametrosBanco Parametros(TTipoBanco aTipo, const QString& aBanco = QString())
{
    return Parametros(tipos_teste::Tipo(aTipo), aBanco);
}

inline iConexaoPtr Conectar(const TParametrosBanco& p)
{
    TFactoryConexao::DefinirAtuais(p.Tipo, 0);
    iConexaoPtr c = TFactoryConexao::New(p.Tipo, 0);
    c->DataBase(p.Banco).User(p.Usuario).Password(p.Senha).Porta(p.Porta).Server(p.Servidor).Driver("").LerParametros();
    return c;
}

// The connections of the run; closed by Fechar() while Qt is still alive (its connection list is a global
// that goes before a static map of ours would).
inline std::map<TTipoTeste, iConexaoPtr>& Criados()
{
    static auto* criados = new std::map<TTipoTeste, iConexaoPtr>;
    return *criados;
}
inline void Fechar() { Criados().clear(); }

// Created once per kind; the connection is made the current kind's.
inline iConexaoPtr Banco(TTipoTeste aTipo)
{
    auto& criados = Criados();
    auto it = criados.find(aTipo);
    if (it != criados.end()) {
        TFactoryConexao::DefinirAtuais(tipos_teste::TipoBanco(aTipo), 0);
        return it->second;
    }
    TCriadorBanco::Criar(Parametros(aTipo), NOTIVO_SOURCE_DIR "/db", NOTIVO_REFERENCE_DIR);
    iConexaoPtr c = Conectar(Parametros(aTipo));
    criados[aTipo] = c;
    // rows shared by every emitter
    auto ds = [&] {
        iDatasetPtr d = TFactoryDataset::New();
        d->Connection(c);
        return d;
    };
    ds()->Sql("DELETE FROM TB_NATOPERACAO").ExecSQL();
    ds()->Sql("INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (1, 'VENDA DE MERCADORIA')").ExecSQL();
    ds()->Sql("INSERT INTO TB_TRANSPORTADORA (ID_TRANSPORTADORA, RAZAO_SOCIAL, CIDADE) VALUES (1, 'TRANSPORTES', "
              "3550308)")
        .ExecSQL();
    return c;
}

inline iConexaoPtr Banco(TTipoBanco aTipo) { return Banco(tipos_teste::Tipo(aTipo)); }

inline iDatasetPtr Ds()
{
    iDatasetPtr d = TFactoryDataset::New();
    d->Connection(TdmDados::Conexao());
    return d;
}

inline void Executa(const QString& aSql) { Ds()->Sql(aSql).ExecSQL(); }
inline qint64 Inteiro(const QString& aSql) { return Ds()->Sql(aSql).ToResultInteger(); }

// A new emitter (with one client and two products of its own); returns its id.
inline int NovoEmissor(int aNumeroNota = 0)
{
    TdmDados::Conexao()->AbrirTransacao();
    Ds()->Sql("INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, CRT, STATUS, SERIE, SERIE_INICIAL, NUMERO_NOTA, "
              "WS_TIPO_AMBIENTE) VALUES ('EMISSOR', '12345678000195', 3, 'ATIVO', 1, 1, :NUMERO_NOTA, 'H')")
        .ParamInteger("NUMERO_NOTA", aNumeroNota)
        .ExecSQL();
    const int id = int(TServiceGeral::doMaiorValorCampoInteiro("TB_EMPRESA", "ID_EMPRESA"));
    const qint64 pessoa = TServiceGeral::doMaiorValorCampoInteiro("TB_PESSOA", "ID_PESSOA") + 1;
    Ds()->Sql("INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME, EMAIL) VALUES (:P, :E, 'CLIENTE 12 LTDA', "
              "'cliente@exemplo.com.br')")
        .ParamInteger("P", pessoa)
        .ParamInteger("E", id)
        .ExecSQL();
    for (int n = 0; n < 2; ++n) {
        const qint64 produto = TServiceGeral::doMaiorValorCampoInteiro("TB_PRODUTO", "ID_PRODUTO") + 1;
        Ds()->Sql("INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, DESCRICAO, NCM, CEST) VALUES (:P, :E, :D, "
                  "'22030000', '0300100')")
            .ParamInteger("P", produto)
            .ParamInteger("E", id)
            .ParamString("D", QStringLiteral("PRODUTO %1").arg(n + 1))
            .ExecSQL();
    }
    TdmDados::Conexao()->FecharTransacao();
    TdmDados::Instancia()->fIdEmpresaEmissora = id;
    return id;
}

inline qint64 ClienteDe(int aIdEmpresa)
{
    return Ds()
        ->Sql("SELECT MIN(ID_PESSOA) FROM TB_PESSOA WHERE ID_EMPRESA = :E")
        .ParamInteger("E", aIdEmpresa)
        .ToResultInteger();
}
inline qint64 ProdutoDe(int aIdEmpresa)
{
    return Ds()
        ->Sql("SELECT MIN(ID_PRODUTO) FROM TB_PRODUTO WHERE ID_EMPRESA = :E")
        .ParamInteger("E", aIdEmpresa)
        .ToResultInteger();
}

} // namespace banco_nfe
