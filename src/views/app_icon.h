#pragma once

#include <QIcon>

namespace velquist {

// Base64 text of the 128 x 128 RGBA PNG icon carried inside the program.
extern const char* const APP_ICON_BASE64;

// A new icon decoded from APP_ICON_BASE64 at every call.
QIcon _app_icon();

}  // namespace velquist
