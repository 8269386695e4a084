#pragma once

#include <QSqlDatabase>
#include <QString>
#include <memory>

// Database kinds (CONEXAO/TIPO_BANCO).
enum TTipoBanco : int { tbFirebird = 0, tbPostgreSQL = 1, tbSQLite = 2, tbSQLServer = 3, tbMySQL = 4 };

// The program's one database connection. Setters return the object so calls chain; nothing opens the
// connection before Conectar or an operation that opens on demand.
class iConexao
{
public:
    virtual ~iConexao() = default;
    virtual QSqlDatabase RetornaConexao() = 0;
    virtual iConexao& Conectar() = 0;
    virtual iConexao& Desconectar() = 0;
    virtual iConexao& LerParametros() = 0;
    virtual iConexao& AbrirTransacao() = 0;
    virtual iConexao& FecharTransacao() = 0;
    virtual iConexao& CancelarTransacao() = 0;
    virtual bool isConectado() = 0;
    virtual bool isTransacaoAberta() = 0;
    virtual iConexao& DataBase(const QString& aValor) = 0;
    virtual iConexao& User(const QString& aValor) = 0;
    virtual iConexao& Password(const QString& aValor) = 0;
    virtual iConexao& Server(const QString& aValor) = 0;
    virtual iConexao& Porta(const QString& aValor) = 0;
    virtual iConexao& Driver(const QString& aValor) = 0;
    virtual iConexao& ExecuteSQLDireto(const QString& aSql) = 0;

    virtual TTipoBanco TipoBanco() const = 0;
};

using iConexaoPtr = std::shared_ptr<iConexao>;
