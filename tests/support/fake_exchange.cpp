/*
 * Serves each supported exchange's candle endpoints on a LoopbackServer from candles stored per
 * instrument name. The constructor registers the exchange's kline paths, and for gateio also a
 * contract-details path. set_candles turns a unified symbol into the exchange's own name through
 * key(), and answer() rebuilds that same name from the request's parameters, so the two must agree
 * for a lookup to hit. answer() then cuts the stored rows to the requested window and count with
 * window() and hands them to candles_answer for the response body. candles_ is shared between the
 * test thread and the server thread under mutex_.
 */
#include "support/fake_exchange.h"

#include <algorithm>
#include <chrono>

#include "support/exchange_answers.h"

namespace velquist::test {

namespace {

// Reads an integer query parameter, or returns fallback when it is absent; std::stoll throws when
// the text is not a number.
std::int64_t number_param(const httplib::Request& request, const char* name, std::int64_t fallback) {
    return request.has_param(name) ? std::stoll(request.get_param_value(name)) : fallback;
}

// The last `count` rows opening in [from_ms, to_ms].
std::vector<OhlcvRow> window(const std::vector<OhlcvRow>& rows, std::int64_t from_ms, std::int64_t to_ms,
                             std::int64_t count) {
    std::vector<OhlcvRow> out;
    // Filters on the open time in row[0], compared as double because rows hold timestamps as
    // doubles; both ends of the range are inclusive.
    for (const auto& row : rows)
        if (row[0] >= static_cast<double>(from_ms) && row[0] <= static_cast<double>(to_ms)) out.push_back(row);
    // Drops the oldest surplus so that the newest `count` rows remain, still oldest first: 5
    // matching rows with count 3 keep the 3rd, 4th and 5th.
    if (static_cast<std::int64_t>(out.size()) > count) out.erase(out.begin(), out.end() - count);
    return out;
}

// Default end bound when a request gives none: 2^60 ms lies beyond any real timestamp yet stays
// far from overflow when the okx branch subtracts 1.
constexpr std::int64_t FOREVER = std::int64_t(1) << 60;

}  // namespace

// Routes depend only on the id; an id not named here registers nothing, so its requests get the
// server's 404. The handlers capture this, so the object must outlive the server's serving.
FakeExchange::FakeExchange(std::string exchange_id, LoopbackServer& server) : id_(std::move(exchange_id)), server_(server) {
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); };
    if (id_ == "binance") server_.on_get("/api/v3/klines", handler);
    if (id_ == "binanceusdm") server_.on_get("/fapi/v1/klines", handler);
    if (id_ == "bybit") server_.on_get("/v5/market/kline", handler);
    if (id_ == "okx") server_.on_get("/api/v5/market/candles", handler);
    if (id_ == "kucoin") server_.on_get("/api/v1/market/candles", handler);
    if (id_ == "gateio") {
        server_.on_get("/spot/candlesticks", handler);
        server_.on_get("/futures/usdt/candlesticks", handler);
        // The pattern matches any contract name; answer_contract reads the name from the last path
        // segment.
        server_.on_get("/futures/usdt/contracts/.*",
                       [this](const httplib::Request& request, httplib::Response& response) { answer_contract(request, response); });
    }
}

// Splits base at '/' and quote up to ':', where a ':' marks a perpetual. For "BTC/USDT:USDT" this
// gives "BTCUSDT" on binance, "linear:BTCUSDT" on bybit, "BTC-USDT-SWAP" on okx and
// "futures:BTC_USDT" on gateio and any id not named above.
std::string FakeExchange::key(const std::string& unified) const {
    const auto slash = unified.find('/');
    const auto colon = unified.find(':');
    const std::string base = unified.substr(0, slash);
    const std::string quote = unified.substr(slash + 1, colon == std::string::npos ? std::string::npos : colon - slash - 1);
    const bool perpetual = colon != std::string::npos;
    if (id_ == "binance" || id_ == "binanceusdm") return base + quote;
    if (id_ == "bybit") return std::string(perpetual ? "linear:" : "spot:") + base + quote;
    if (id_ == "okx") return base + "-" + quote + (perpetual ? "-SWAP" : "");
    if (id_ == "kucoin") return base + "-" + quote;
    return std::string(perpetual ? "futures:" : "spot:") + base + "_" + quote;
}

// Replacing rows under the lock lets a test change candles while the server thread is answering.
void FakeExchange::set_candles(const std::string& symbol, std::vector<OhlcvRow> rows) {
    const std::lock_guard lock(mutex_);
    candles_[key(symbol)] = std::move(rows);
}

// Zero spacing keeps tests from waiting between the client's requests.
ExchangeOptions FakeExchange::options() const {
    ExchangeOptions options;
    options.base_url = server_.base_url();
    options.request_spacing = std::chrono::milliseconds(0);
    return options;
}

// Rebuilds the stored name from the query in the same shape key() produces, looks it up, then
// applies that exchange's own window parameters, default counts and per-request caps.
void FakeExchange::answer(const httplib::Request& request, httplib::Response& response) {
    std::string name;
    bool perpetual = false;
    if (id_ == "bybit") {
        // A bybit request without a category counts as linear, which is the perpetual case.
        const std::string category = request.has_param("category") ? request.get_param_value("category") : "linear";
        perpetual = category == "linear";
        name = category + ":" + request.get_param_value("symbol");
    } else if (id_ == "okx") {
        name = request.get_param_value("instId");
        perpetual = name.ends_with("-SWAP");
    } else if (id_ == "gateio") {
        perpetual = request.path.starts_with("/futures/");
        name = perpetual ? "futures:" + request.get_param_value("contract")
                         : "spot:" + request.get_param_value("currency_pair");
    } else {
        name = request.get_param_value("symbol");
        // binance, binanceusdm and kucoin take the symbol as sent; of these, only binanceusdm is
        // perpetual.
        perpetual = id_ == "binanceusdm";
    }

    std::vector<OhlcvRow> all;
    {
        const std::lock_guard lock(mutex_);
        const auto it = candles_.find(name);
        // An unknown name gets the exchange's bad-symbol fixture, with HTTP 400 for binance,
        // binanceusdm and gateio and 200 for the others.
        if (it == candles_.end()) {
            const bool status_400 = id_ == "binance" || id_ == "binanceusdm" || id_ == "gateio";
            response.status = status_400 ? 400 : 200;
            response.set_content(fixture_text(id_ + "-bad-symbol.json"), "application/json");
            return;
        }
        // Copying the rows lets the lock go before windowing and formatting.
        all = it->second;
    }

    std::vector<OhlcvRow> rows;
    if (id_ == "binance" || id_ == "binanceusdm") {
        // The limit defaults to 500 and is clipped to 1000 on binance or 1500 on binanceusdm, so
        // limit=2000 on binance yields at most the newest 1000 rows opening at or before endTime.
        const std::int64_t cap = id_ == "binance" ? 1000 : 1500;
        rows = window(all, 0, number_param(request, "endTime", FOREVER), std::min(number_param(request, "limit", 500), cap));
    } else if (id_ == "bybit") {
        rows = window(all, 0, number_param(request, "end", FOREVER), std::min<std::int64_t>(number_param(request, "limit", 200), 1000));
    } else if (id_ == "okx") {
        // okx's after bound is exclusive, hence the -1: the rows opening strictly before it, at
        // most 300 and 100 by default.
        rows = window(all, 0, number_param(request, "after", FOREVER) - 1, std::min<std::int64_t>(number_param(request, "limit", 100), 300));
    } else if (id_ == "kucoin") {
        // kucoin bounds come in seconds and are scaled to ms; a missing endAt ends the window at
        // 0.
        rows = window(all, number_param(request, "startAt", 0) * 1000, number_param(request, "endAt", 0) * 1000, 1500);
    } else {
        // gateio rejects limit combined with from or to before any windowing takes place.
        if (request.has_param("limit") && (request.has_param("from") || request.has_param("to"))) {
            response.status = 400;
            response.set_content(R"({"label":"INVALID_PARAM_VALUE","message":"limit conflicts with from and to"})",
                                 "application/json");
            return;
        }
        // Futures allow 2000 rows per request and spot 1000; with limit the newest rows are taken,
        // otherwise from and to, given in seconds, bound the window.
        const std::int64_t cap = perpetual ? 2000 : 1000;
        rows = request.has_param("limit")
                   ? window(all, 0, FOREVER, std::min(number_param(request, "limit", 100), cap))
                   : window(all, number_param(request, "from", 0) * 1000, number_param(request, "to", 0) * 1000, cap);
    }
    // candles_answer turns the rows into the exchange's body, with perpetual passed along.
    response.set_content(candles_answer(id_, rows, perpetual), "application/json");
}

void FakeExchange::answer_contract(const httplib::Request& request, httplib::Response& response) {
    // Everything after the last '/' is the contract, so "/futures/usdt/contracts/BTC_USDT" gives
    // "BTC_USDT". That name is looked up as "futures:BTC_USDT", the form key() stores for
    // perpetuals.
    const std::string contract = request.path.substr(request.path.rfind('/') + 1);
    bool known;
    {
        const std::lock_guard lock(mutex_);
        known = candles_.count("futures:" + contract) > 0;
    }
    if (!known) {
        response.status = 404;
        response.set_content(R"({"label":"CONTRACT_NOT_FOUND","message":"Contract not found"})", "application/json");
        return;
    }
    // A known contract answers with its name and a quanto_multiplier of GATE_CONTRACT_SIZE,
    // written by number_text.
    const nlohmann::json contract_answer = {{"name", contract}, {"quanto_multiplier", number_text(GATE_CONTRACT_SIZE)}};
    response.set_content(contract_answer.dump(), "application/json");
}

}  // namespace velquist::test
