#pragma once

#include <QByteArray>
#include <QString>

// A piece of text from outside (a server's answer, a header, a reply line) fit for a message and the error
// log: at most aMaximo characters, control characters, bidirectional controls and invalid bytes written as
// escapes ("\n", "\u001b"), the cut said with the whole size.
QString doCitarTextoExterno(const QByteArray& aTexto, int aMaximo = 300);
