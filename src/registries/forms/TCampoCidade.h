#pragma once

#include "iCampoValor.h"

#include <QLineEdit>
#include <QVector>

class QCompleter;
class QStringListModel;

// The city of an address, found by typing part of its name (without regard to accents, case or
// punctuation: "sao paulo" finds "SÃO PAULO - SP") and chosen from the list that opens under the field.
// Its value is the IBGE code; the text shows "NAME - UF".
class TCampoCidade : public QLineEdit, public iCampoValor
{
    Q_OBJECT
public:
    explicit TCampoCidade(QWidget* aPai = nullptr);

    // Every city of the reference data module (asked again each time: the Part's "all cities").
    void doCarregaCidades();
    // A city list given directly (code, "NAME - UF", UF).
    void doAdicionaCidade(qint64 aCodigo, const QString& aTexto, const QString& aUF);

    QVariant Valor() const override;
    void SetValor(const QVariant& aValor) override;
    QString doValida() const override;

    qint64 Codigo() const { return fCodigo; }
    QString UF() const;
    // The cities offered for a typed text: names starting with it first, then names containing it.
    QStringList doSugestoes(const QString& aTexto, int aMaximo = 40) const;
    QCompleter* Sugestoes() const { return fCompleter; }

signals:
    void CidadeEscolhida(qint64 aCodigo);

private:
    struct TCidade
    {
        qint64 Codigo;
        QString Texto;
        QString UF;
        QString Chave; // folded "NAME UF"
    };
    void doEscolhe(int aIndice);
    int doIndiceDoTexto(const QString& aTexto) const;
    void doTextoEditado(const QString& aTexto);

    QVector<TCidade> fCidades;
    qint64 fCodigo = 0;
    QCompleter* fCompleter;
    QStringListModel* fModelo;
};
