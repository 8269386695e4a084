#pragma once

// One maker-sim process for the test binary, serving an update folder the tests fill; faults through its
// controle.ini.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <stdexcept>

class TSimuladorFabricanteTeste
{
public:
    static TSimuladorFabricanteTeste& Instancia()
    {
        static TSimuladorFabricanteTeste s;
        return s;
    }
    QString Pasta() const { return fPasta.path(); }
    QString Endereco() const { return fEndereco; }
    QString Produto() const { return QDir(fPasta.path()).filePath(QStringLiteral("atualizacao/ospreynf")); }
    QString Global() const { return QDir(fPasta.path()).filePath(QStringLiteral("atualizacao/global")); }
    QString ChavePublica() const { return QDir(fPasta.path()).filePath(QStringLiteral("fabricante-publica.pem")); }
    QString AC() const { return QDir(fPasta.path()).filePath(QStringLiteral("ac-teste.pem")); }
    void Controle(const QString& aIni)
    {
        const QString arq = QDir(fPasta.path()).filePath(QStringLiteral("controle.ini"));
        QFile::remove(arq);
        if (aIni.isEmpty())
            return;
        QFile f(arq);
        if (f.open(QIODevice::WriteOnly))
            f.write("[General]\n" + aIni.toUtf8() + "\n");
    }
    ~TSimuladorFabricanteTeste()
    {
        fProcesso.kill();
        fProcesso.waitForFinished(5000);
    }

private:
    TSimuladorFabricanteTeste()
    {
        fProcesso.start(QStringLiteral(NOTIVO_MAKER_SIM), { QStringLiteral("--pasta"), fPasta.path() });
        if (!fProcesso.waitForStarted(10000))
            throw std::runtime_error("maker-sim não iniciou");
        while (!fProcesso.canReadLine())
            if (!fProcesso.waitForReadyRead(60000))
                throw std::runtime_error(
                    ("maker-sim não respondeu: " + fProcesso.readAllStandardError()).toStdString());
        fEndereco = QString::fromUtf8(fProcesso.readLine()).trimmed();
    }
    QTemporaryDir fPasta;
    QProcess fProcesso;
    QString fEndereco;
};
