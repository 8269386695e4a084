#pragma once

#include <QWidget>

class QLabel;
class QTimer;

// The wait band: blue, 120 pixels high, as wide as the screen, with the status text, the fixed caption
// "por favor, aguarde ..." and a white activity indicator. Not modal: the work runs on the same thread
// and keeps it painted by updating the text.
class TfrmAguardeJanela : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmAguardeJanela(QWidget* aPai = nullptr);
    void AguardeProcessamento(const QString& aMensagem);
    void Fechar();
    QString Mensagem() const;

protected:
    void paintEvent(QPaintEvent* aEvento) override;

private:
    QLabel* lblMensagem;
    QLabel* lblAguarde;
    QTimer* fAnimacao;
    int fPasso = 0;
};
