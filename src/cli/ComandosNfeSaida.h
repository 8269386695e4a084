#pragma once

#include <QStringList>

// "nfe danfe NUMERO --serie S [--saida ARQUIVO.pdf]": the DANFE of a stored NF-e by its status.
int DanfeDoBanco(const QStringList& aArgs);
