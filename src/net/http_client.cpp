/*
 * Wraps one reusable libcurl easy handle for simple JSON GETs and form POSTs. `get` and
 * `post_form` build the query string or body with `encode_params`, then funnel into `perform`.
 * `perform` resets the handle, points the body and header callbacks at a per-request `Transfer`,
 * and runs the request synchronously. A curl failure or an oversized body becomes an `HttpError`;
 * any HTTP status, including error statuses, comes back as a normal response. `http_global_init`
 * is meant to run before the first `HttpClient` is made.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace velquist {

namespace {

// Each char goes through `unsigned char` because `std::tolower` on a negative char value is
// undefined.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Per-request state shared by both callbacks through the user pointer that `perform` registers.
struct Transfer {
    HttpResponse response;
    bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Checked before appending, so the body never grows past `MAX_BODY_BYTES` (64 MiB).
    if (transfer->response.body.size() + bytes > HttpClient::MAX_BODY_BYTES) {
        transfer->too_large = true;
        return 0;  // makes curl abort the transfer
    }
    transfer->response.body.append(data, bytes);
    return bytes;
}

// curl calls this once per header line, CRLF included; `trim` removes it, and the blank line that
// ends the headers has no colon, so it is ignored.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
        // A new status line (after a 100 Continue, say): the headers before it belonged to another answer.
        transfer->response.headers.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        // Names are stored lower-cased, and a repeated header overwrites the earlier value.
        transfer->response.headers[lower(trim(line.substr(0, colon)))] = std::string(trim(line.substr(colon + 1)));
    }
    return bytes;
}

}  // namespace

void http_global_init() { curl_global_init(CURL_GLOBAL_DEFAULT); }

std::string HttpResponse::header(std::string_view name) const {
    // Lower-casing the query name matches the lower-cased keys, so "Retry-After" finds
    // "retry-after".
    const auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

std::string percent_encode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // Every other byte is written as two upper-case hex digits: a space becomes "%20", and the
    // UTF-8 bytes C3 A9 become "%C3%A9".
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0x0F];
        }
    }
    return out;
}

std::string encode_params(const HttpParams& params) {
    std::string out;
    // Pairs keep their given order; empty params give an empty string.
    for (const auto& [name, value] : params) {
        if (!out.empty()) out += '&';
        out += percent_encode(name);
        out += '=';
        out += percent_encode(value);
    }
    return out;
}

HttpClient::HttpClient() : curl_(curl_easy_init()) {
    if (curl_ == nullptr) throw HttpError("could not create an HTTP session");
}

HttpClient::~HttpClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

HttpResponse HttpClient::get(const std::string& url, const HttpParams& query) {
    if (query.empty()) return perform(url, nullptr);
    // A URL that already has a query string gets the new parameters after "&" instead of a second
    // "?".
    const char separator = url.find('?') == std::string::npos ? '?' : '&';
    return perform(url + separator + encode_params(query), nullptr);
}

HttpResponse HttpClient::post_form(const std::string& url, const HttpParams& fields) {
    const std::string body = encode_params(fields);
    // `body` outlives the transfer because `perform` runs synchronously.
    return perform(url, &body);
}

HttpResponse HttpClient::perform(const std::string& url, const std::string* form_body) {
    auto* curl = static_cast<CURL*>(curl_);
    // A reset clears the options but keeps the open connections, which is the point of this object.
    curl_easy_reset(curl);

    Transfer transfer;
    // Zeroed so the check after the request can tell whether curl wrote any detail.
    char error_text[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Accept: application/json");
    headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip before a POST body

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Only http and https are allowed.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // signals and threads do not mix
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_S);
    // Together with the next option, aborts when fewer than 1 byte per second arrives for
    // `IDLE_TIMEOUT_S` seconds.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, IDLE_TIMEOUT_S);
    // An empty string asks curl to offer every encoding it supports and to decompress the body
    // itself.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Velquist");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    if (form_body != nullptr) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form_body->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form_body->size()));
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode code = curl_easy_perform(curl);
    // The handle outlives this call, so pointers to the local error buffer and header list are
    // cleared before those go out of scope.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);

    // Checked before the curl code, since aborting from `on_body` makes curl report only a generic
    // write error.
    if (transfer.too_large) throw HttpError("the answer is larger than the allowed size");
    if (code != CURLE_OK) {
        std::string text = curl_easy_strerror(code);
        if (error_text[0] != '\0') text += std::string(": ") + error_text;
        throw HttpError(text);
    }
    // The status is read only after a transfer without error, so `status` stays 0 in every thrown
    // case.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    return std::move(transfer.response);
}

}  // namespace velquist
