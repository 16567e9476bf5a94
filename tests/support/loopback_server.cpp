#include "support/loopback_server.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velquist::test {

// Absent and empty both give "", so callers that must tell them apart use has_param.
std::string RecordedRequest::param(const std::string& name) const {
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) { start(); }

LoopbackServer::LoopbackServer(X509* cert, EVP_PKEY* key)
    : server_(std::make_unique<httplib::SSLServer>(cert, key)), tls_(true) {
    start();
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::start() {
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        dispatch(request, response);
    };
    // One catch-all route per verb hands everything to dispatch, so the routes added later are
    // matched here rather than by httplib.
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Delete(".*", handler);
    // Binding before listening fixes the port synchronously, so base_url() is valid as soon as the
    // constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("loopback server: no free port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is a no-op until the listen loop runs, so wait for it.
    while (!server_->is_running()) std::this_thread::yield();
}

void LoopbackServer::stop() {
    // A second call, or the destructor after an explicit stop(), finds the thread already joined
    // and returns.
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
}

std::string LoopbackServer::base_url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void LoopbackServer::on(const std::string& method, const std::string& path_pattern, RouteHandler handler) {
    const std::lock_guard lock(mutex_);
    routes_.push_back({method, std::regex(path_pattern), std::move(handler)});
}

void LoopbackServer::serve(const std::string& path_pattern, int status, std::string body, std::string content_type) {
    on_get(path_pattern, [status, body = std::move(body), content_type = std::move(content_type)](
                             const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, content_type.c_str());
    });
}

void LoopbackServer::dispatch(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest record;
    record.method = request.method;
    record.path = request.path;
    record.params.insert(request.params.begin(), request.params.end());
    for (const auto& [name, value] : request.headers) {
        std::string key = name;
        // Header names are lower-cased so lookups ignore the client's casing; a repeated header
        // keeps its last value.
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        record.headers[key] = value;
    }
    record.body = request.body;
    record.remote_port = request.remote_port;

    RouteHandler handler;
    {
        const std::lock_guard lock(mutex_);
        requests_.push_back(std::move(record));
        // Scanning from the back makes the latest matching route win, so a later on() overrides
        // earlier routes for the same path.
        for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
            if (it->method == request.method && std::regex_match(request.path, it->pattern)) {
                handler = it->handler;
                break;
            }
        }
    }
    // The handler is a copy taken under the lock and called outside it, so it may add routes or
    // read requests itself.
    if (handler) {
        handler(request, response);
    } else {
        response.status = 404;
        response.set_content("no route", "text/plain");
    }
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LoopbackServer::request_count() const {
    const std::lock_guard lock(mutex_);
    return requests_.size();
}

RecordedRequest LoopbackServer::last_request() const {
    const std::lock_guard lock(mutex_);
    if (requests_.empty()) throw std::runtime_error("loopback server: no request received");
    return requests_.back();
}

void LoopbackServer::clear_requests() {
    const std::lock_guard lock(mutex_);
    requests_.clear();
}

std::string fixture_text(const std::string& name) {
    // VELQUIST_FIXTURES_DIR is fixed at compile time; binary mode returns the file's bytes
    // unchanged.
    std::ifstream file(std::string(VELQUIST_FIXTURES_DIR) + "/" + name, std::ios::binary);
    if (!file) throw std::runtime_error("missing fixture " + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace velquist::test
