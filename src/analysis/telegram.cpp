#include "analysis/telegram.h"

#include <mutex>

#include "net/http_client.h"

namespace velquist {

namespace {

constexpr const char* MISSING_SETTINGS = "Missing Telegram Bot Token / Chat ID";
constexpr const char* TOKEN_MASK = "***";
constexpr std::size_t DETAIL_BODY_CHARS = 200;

std::mutex api_url_mutex;
std::string api_url = DEFAULT_TELEGRAM_API_URL;

// The token goes into the path; anything that could end or bend the path is encoded, while the
// "123456:ABC-..." form of a real token stays as it is.
std::string encode_token(const std::string& token) {
    std::string out;
    for (std::size_t start = 0;;) {
        const auto colon = token.find(':', start);
        out += percent_encode(std::string_view(token).substr(start, colon - start));
        if (colon == std::string::npos) return out;
        out += ':';
        start = colon + 1;
    }
}

void replace_all(std::string& text, const std::string& what, std::string_view with) {
    if (what.empty()) return;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
}

// Masks the token as given and as it appears in the request's address.
std::string mask_token(std::string text, const std::string& token) {
    replace_all(text, token, TOKEN_MASK);
    replace_all(text, encode_token(token), TOKEN_MASK);
    return text;
}

// The first `count` characters of UTF-8 text; a multi-byte character is kept whole or left out.
std::string first_utf8_chars(const std::string& text, std::size_t count) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool starts_char = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts_char && chars++ == count) return text.substr(0, i);
    }
    return text;
}

}  // namespace

void set_telegram_api_url(const std::string& url) {
    std::string trimmed = url;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    const std::lock_guard lock(api_url_mutex);
    api_url = trimmed;
}

std::string telegram_api_url() {
    const std::lock_guard lock(api_url_mutex);
    return api_url;
}

std::pair<bool, std::string> send_telegram(const std::string& token, const std::string& chat_id,
                                           const std::string& text) {
    if (token.empty() || chat_id.empty()) return {false, MISSING_SETTINGS};
    try {
        const std::string url = telegram_api_url() + "/bot" + encode_token(token) + "/sendMessage";
        HttpClient client;
        const HttpResponse response = client.post_form(url, {{"chat_id", chat_id}, {"text", text}});
        if (response.status == 200) return {true, "OK"};
        // Masked before the cut, so no piece of the token survives at the edge.
        return {false, "HTTP " + std::to_string(response.status) + ": " +
                           first_utf8_chars(mask_token(response.body, token), DETAIL_BODY_CHARS)};
    } catch (const std::exception& error) {
        return {false, mask_token(error.what(), token)};
    } catch (...) {
        return {false, "Telegram send failed"};
    }
}

}  // namespace velquist
