#pragma once

#include <QString>

namespace velquist {

inline const QString APP_TITLE = QStringLiteral("Velquist");

// Full path of watchlist_config.json beside the executable, never in the working directory.
// Fixed at its first call, which must come after the QApplication exists.
const QString& CONFIG_FILE();

}  // namespace velquist
