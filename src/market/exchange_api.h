#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "market/market_data_client.h"
#include "net/http_client.h"

// How each exchange's public candle endpoint is asked and answered. The client in
// exchange_client.cpp drives these; tests and benchmarks use them directly.
namespace velquist::market {

// "BTC/USDT" or, for a linear perpetual, "BTC/USDT:USDT"; upper case, letters and digits only.
struct Symbol {
    std::string text;  // as the caller wrote it, for error texts
    std::string base, quote, settle;
    bool perpetual() const { return !settle.empty(); }
};

// Throws ExchangeError(unknown_symbol) naming `exchange_id` when `unified` is not of that form.
Symbol parse_symbol(std::string_view exchange_id, std::string_view unified);

// A symbol as one exchange writes it, with what its answers need to be read.
struct Instrument {
    std::string code;          // BTCUSDT, BTC-USDT, BTC-USDT-SWAP, BTC_USDT, ...
    std::string category;      // Bybit's market category ("spot", "linear")
    bool perpetual = false;
    double volume_multiplier = 1.0;  // contracts to base units where the exchange counts contracts
};

struct Timeframe {
    std::string code;      // the exchange's own name for it
    std::int64_t ms = 0;   // its length
};

struct Query {
    std::string path;  // appended to the base URL
    HttpParams params;
};

class ExchangeApi {
public:
    virtual ~ExchangeApi() = default;

    virtual std::string_view id() const = 0;
    virtual std::string_view default_base_url() const = 0;
    virtual int max_rows_per_request(const Instrument& instrument) const = 0;

    // Throw ExchangeError(unknown_symbol / rejected) when the exchange cannot serve the symbol or timeframe.
    virtual Instrument instrument(const Symbol& symbol) const = 0;
    // Throws ExchangeError(rejected) for a timeframe that is not one of TIMEFRAMES.
    virtual Timeframe timeframe(std::string_view timeframe) const = 0;

    // The request for the newest `count` candles, or with `before_ms`, the `count` candles that open
    // before it. `now_ms` is the wall clock, for exchanges that only take a time window.
    virtual Query candles_query(const Instrument& instrument, const Timeframe& timeframe, int count,
                                std::optional<std::int64_t> before_ms, std::int64_t now_ms) const = 0;

    // Some instruments need one look-up before their candles can be read (a contract's size, say).
    virtual std::optional<Query> setup_query(const Instrument&) const { return std::nullopt; }
    virtual void apply_setup(Instrument&, const HttpResponse&) const {}

    // Candles oldest first with distinct open times, or ExchangeError with the exchange's own words.
    // Kind rate_limited marks an answer that says the exchange's limit was hit.
    virtual std::vector<OhlcvRow> parse_candles(const Instrument& instrument, const HttpResponse& response) const = 0;

    // The wait a rate-limit answer names (Retry-After, or the exchange's own header), if any.
    virtual std::optional<std::chrono::milliseconds> requested_wait(const HttpResponse& response) const;
    // The least wait after a rate-limit answer with this status, whatever else it says.
    virtual std::chrono::seconds rate_limit_floor(long status) const;
};

// One of the ids of EXCHANGES, or nullptr.
const ExchangeApi* find_exchange_api(std::string_view exchange_id);

}  // namespace velquist::market
