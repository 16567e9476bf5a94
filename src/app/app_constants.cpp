/*
 * Builds the configuration path once from the executable's directory and caches it in a
 * function-local static.
 */
#include "app/app_constants.h"

#include <QCoreApplication>
#include <QDir>

namespace velquist {

const QString& CONFIG_FILE() {
    static const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("watchlist_config.json"));
    return path;
}

}  // namespace velquist
