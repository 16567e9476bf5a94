#include "views/app_icon.h"

#include <QByteArray>
#include <QPixmap>

namespace velquist {

// Kept in the binary so the window icon survives the program file being copied on its own.
const char* const APP_ICON_BASE64 =
    "iVBORw0KGgoAAAANSUhEUgAAAIAAAACACAYAAADDPmHLAAABuElEQVR42u3cMQ4BYRSF0dmBUq+0Gonebq3HEgjFBB0x/PGdl9x+cu+ZjMo0LXCr9fYsn8806hknCsIIUQhKj0JQchiCYsMIFBpGoMgwAgWGESgujEBhYQSKiiNQUhiAguIIlBMGoJg4gmIJm+NhThpA9S0oA3hAAAAAAAAAQBJA+ZdwHcANAQAAAAAAAFVwAAAAAAAAAPDrnPa7OUuV/k4AAAAAAAAAAAAAAAAAAAAAAAAAAAAAYHhwAAAAAAAAADASgPuh3wkAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAODv4gEAAAAAAAAAAABef5ZRegcAAAAAAAAAAAAAAAAAAAAAAAAASOTbgwAAAAAAAAAAAE0AIwYAAABIA7geAIfu+AAAAAAAAKQBVBGUAUzPB0AcQPlTYHwAAIDA+AAAAEF+fAiMD4HxITA+BMaHwPgQGB8Ew4NgeBAMD8QfDn4BiDDvTp9uz9MAAAAASUVORK5CYII=";

QIcon icon_from_base64(const char* base64_text) {
    QPixmap pixmap;
    // A failed load leaves the pixmap null, which makes an empty icon; callers go on with it.
    pixmap.loadFromData(QByteArray::fromBase64(QByteArray(base64_text)));
    return QIcon(pixmap);
}

QIcon _app_icon() { return icon_from_base64(APP_ICON_BASE64); }

}  // namespace velquist
