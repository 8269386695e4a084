// Headers compiled once per target when the build precompiles headers (NOTIVO_PCH). Only what most source
// files include anyway: the standard library and Qt's core, plus the modules the target links (Qt defines
// QT_<MODULE>_LIB for each module a target uses).
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef QT_GUI_LIB
#include <QImage>
#include <QPainter>
#endif
#ifdef QT_SQL_LIB
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#endif
#ifdef QT_NETWORK_LIB
#include <QNetworkAccessManager>
#endif
#ifdef QT_WIDGETS_LIB
#include <QtWidgets>
#endif
