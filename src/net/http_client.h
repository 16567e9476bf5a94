#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquist {

// Initialises libcurl once; call at start-up, before any other thread exists.
void http_global_init();

// Name/value pairs for a query string or a form body; kept in the order given.
using HttpParams = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case; a repeated header keeps its last value

    // The header's value, or "" when absent; `name` is matched without regard to case.
    std::string header(std::string_view name) const;
};

// No answer came back (refused, unreachable, certificate rejected, timed out, ...).
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Percent-encodes everything but the unreserved characters (RFC 3986): UTF-8 bytes, "&", "=", "+",
// blanks and line breaks all survive the trip.
std::string percent_encode(std::string_view text);

// "a=1&b=2" with both names and values percent-encoded.
std::string encode_params(const HttpParams& params);

// One HTTP(S) connection holder. Requests made through the same object reuse its open connection,
// so repeated calls to one host pay for a single TLS handshake. Certificates are always verified
// against the system's trust store; plain http is used only when the URL says so.
// Connecting may take at most CONNECT_TIMEOUT_S; an answer that stays silent for IDLE_TIMEOUT_S
// aborts the request. Not thread-safe: one object per thread.
class HttpClient {
public:
    static constexpr long CONNECT_TIMEOUT_S = 10;
    static constexpr long IDLE_TIMEOUT_S = 10;
    // A body larger than this is refused rather than held in memory.
    static constexpr std::size_t MAX_BODY_BYTES = 64 * 1024 * 1024;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Every status is an answer; only a missing answer throws HttpError.
    HttpResponse get(const std::string& url, const HttpParams& query = {});
    HttpResponse post_form(const std::string& url, const HttpParams& fields);

private:
    HttpResponse perform(const std::string& url, const std::string* form_body);

    void* curl_;  // CURL*, kept out of this header
};

}  // namespace velquist
