#pragma once

#include <string>
#include <utility>

namespace velquist {

// The public Bot API server; tests point the notifier at a loopback server instead.
inline constexpr const char* DEFAULT_TELEGRAM_API_URL = "https://api.telegram.org";

void set_telegram_api_url(const std::string& url);
std::string telegram_api_url();

// Posts `text` to the chat through sendMessage. Never throws: the result is (success, detail),
// and the detail never holds the token.
std::pair<bool, std::string> send_telegram(const std::string& token, const std::string& chat_id,
                                           const std::string& text);

}  // namespace velquist
