#pragma once

#include <QIcon>

namespace velquist {

// Base64 text of the 128 x 128 RGBA PNG icon carried inside the program
// (resources/app_icon.png, drawn by scripts/make_icon.py).
extern const char* const APP_ICON_BASE64;

// A new icon decoded from APP_ICON_BASE64 at every call.
QIcon _app_icon();

// A new icon from base64 image bytes; bytes that are not an image give an empty icon.
QIcon icon_from_base64(const char* base64_text);

}  // namespace velquist
