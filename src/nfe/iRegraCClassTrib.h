#pragma once

#include <QHash>
#include <QString>
#include <memory>

// The cClassTrib rule that decides whether an item carries the IBS/CBS group: IND_GIBS_CBS of the row of
// TB_REF_CCLASSTRIB_IBS_CBS for the code; a code without a row answers 0.
class iRegraCClassTrib
{
public:
    virtual ~iRegraCClassTrib() = default;
    virtual int doIndGIbsCbs(const QString& aCClassTrib) = 0;
};

using iRegraCClassTribPtr = std::shared_ptr<iRegraCClassTrib>;

// Rules held in memory (the command line's file, tests).
class TRegraCClassTribMemoria : public iRegraCClassTrib
{
public:
    void doDefinir(const QString& aCClassTrib, int aIndGIbsCbs) { fRegras.insert(aCClassTrib, aIndGIbsCbs); }
    int doIndGIbsCbs(const QString& aCClassTrib) override { return fRegras.value(aCClassTrib, 0); }

private:
    QHash<QString, int> fRegras;
};
