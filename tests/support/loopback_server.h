#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace velquist::test {

// What a loopback server was asked, as it arrived.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> params;  // decoded query (and form) parameters
    std::map<std::string, std::string> headers;      // names in lower case
    std::string body;                                // raw, still encoded
    int remote_port = -1;                            // the client's port: equal ports mean one kept-alive connection

    // The parameter's first value, or "" when absent.
    std::string param(const std::string& name) const;
    bool has_param(const std::string& name) const { return params.count(name) > 0; }
};

using RouteHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

// An HTTP server on 127.0.0.1 at a free port, serving from its own thread while the object lives.
// Routes may be added or replaced at any time, also while it serves; the latest route whose pattern
// matches the whole path wins, and an unmatched request gets a 404. Every request is recorded.
class LoopbackServer {
public:
    LoopbackServer();
    // Serves HTTPS with the given certificate and key (the server takes its own references).
    LoopbackServer(X509* cert, EVP_PKEY* key);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" (or https), without a trailing slash.
    std::string base_url() const;

    void on(const std::string& method, const std::string& path_pattern, RouteHandler handler);
    void on_get(const std::string& path_pattern, RouteHandler handler) { on("GET", path_pattern, std::move(handler)); }
    void on_post(const std::string& path_pattern, RouteHandler handler) { on("POST", path_pattern, std::move(handler)); }
    // Answers every matching GET with a fixed status and body.
    void serve(const std::string& path_pattern, int status, std::string body,
               std::string content_type = "application/json");

    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;
    RecordedRequest last_request() const;  // throws when nothing came
    void clear_requests();

    // Stops serving now; the destructor does it otherwise.
    void stop();

private:
    struct Route {
        std::string method;
        std::regex pattern;
        RouteHandler handler;
    };

    void start();
    void dispatch(const httplib::Request& request, httplib::Response& response);

    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    int port_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Route> routes_;
    std::vector<RecordedRequest> requests_;
};

// The text of a file in tests/fixtures.
std::string fixture_text(const std::string& name);

}  // namespace velquist::test
