#include "TServiceCrt.h"

#include "data/TServiceGeral.h"

void TServiceCrt::doCarregaCrt(TClientDataSet& aCDs)
{
    TServiceGeral::doOpenConsulta(QStringLiteral("SELECT * FROM TB_CRT ORDER BY ID_CRT"), aCDs);
}
