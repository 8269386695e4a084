#pragma once

// A fresh SQLite Notivo database per test, with the reference data, as the shared data module, in a
// temporary working folder (so String_Conexao.ini is read from there).

#include "core/TfrmWindowsAlert.h"
#include "data/TConexaoQtSql.h"
#include "data/TCriadorBanco.h"
#include "data/TFactoryConexao.h"
#include "data/TFactoryDataset.h"
#include "data/TdmDados.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class BancoTeste : public ::testing::Test
{
protected:
    static QString Modelo()
    {
        static QTemporaryDir dir;
        static const QString arquivo = [] {
            TParametrosBanco p;
            p.Tipo = tbSQLite;
            p.Banco = dir.filePath(QStringLiteral("modelo.db"));
            TCriadorBanco::Criar(p, QStringLiteral(NOTIVO_SOURCE_DIR "/db"), QStringLiteral(NOTIVO_REFERENCE_DIR));
            return p.Banco;
        }();
        return arquivo;
    }

    void SetUp() override
    {
        ASSERT_TRUE(fDir.isValid());
        fDirAnterior = QDir::currentPath();
        QDir::setCurrent(fDir.path());
        fArquivo = fDir.filePath(QStringLiteral("notivo.db"));
        ASSERT_TRUE(QFile::copy(Modelo(), fArquivo));
        TFactoryConexao::DefinirAtuais(tbSQLite, 0);
        auto conexao = TFactoryConexao::New(tbSQLite, 0);
        conexao->DataBase(fArquivo);
        conexao->LerParametros();
        fDm = std::make_unique<TdmDados>(conexao);
        // The registry tests build their own natures of operation; the ones shipped with a new database are
        // checked with the reference data.
        Executa(QStringLiteral("DELETE FROM TB_NATOPERACAO"));
        fAlertas = std::make_shared<TAlertaGravador>();
        TfrmWindowsAlert::doInstalaBackend(fAlertas);
    }

    void TearDown() override
    {
        fDm.reset();
        QDir::setCurrent(fDirAnterior);
    }

    static void Executa(const QString& aSql)
    {
        TFactoryDataset::New()->Connection(TdmDados::Conexao()).Sql(aSql).ExecSQL();
    }
    static qint64 Conta(const QString& aSql)
    {
        return TFactoryDataset::New()->Connection(TdmDados::Conexao()).Sql(aSql).ToResultInteger();
    }
    QString UltimaMensagem() const
    {
        return fAlertas->Dialogos.empty() ? QString() : fAlertas->Dialogos.back().Mensagem;
    }
    QString UltimoTitulo() const { return fAlertas->Dialogos.empty() ? QString() : fAlertas->Dialogos.back().Titulo; }

    QTemporaryDir fDir;
    QString fDirAnterior;
    QString fArquivo;
    std::unique_ptr<TdmDados> fDm;
    std::shared_ptr<TAlertaGravador> fAlertas;
};
