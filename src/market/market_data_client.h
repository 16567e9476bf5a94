#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquist {

// One candle as a client returns it: [open time ms, open, high, low, close, volume].
// A value the exchange leaves empty is not-a-number.
using OhlcvRow = std::vector<double>;

// Reads one exchange's public candles. A client is used by one thread only.
class MarketDataClient {
public:
    virtual ~MarketDataClient() = default;

    // The latest `limit` candles of `symbol` ("BTC/USDT", "BTC/USDT:USDT") at `timeframe`
    // (one of TIMEFRAMES), oldest first; the newest may still be forming. Fewer may come back.
    // Every failure throws an exception derived from std::exception with a readable text.
    virtual std::vector<OhlcvRow> fetch_ohlcv(const std::string& symbol, const std::string& timeframe,
                                              int limit) = 0;
};

struct ExchangeOptions {
    std::string base_url;  // empty: the exchange's public address (for gateio it includes "/api/v4")

    // Least time between the starts of two requests of one client, paging included; negative: the
    // exchange's own pace (250 ms). Tests against a loopback server set 0.
    std::chrono::milliseconds request_spacing{-1};

    // The clock that spacing and rate-limit cool-downs are measured on, and the wait used for spacing;
    // empty: the steady clock and a real sleep. Tests hand in a fake clock.
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::steady_clock::duration)> sleep;
};

// Every failure of a client built by make_exchange, with a text naming the exchange.
class ExchangeError : public std::runtime_error {
public:
    enum class Kind {
        network,         // no answer (refused, unreachable, certificate, time-out)
        unknown_symbol,  // the exchange does not list the symbol, or it cannot be written for it
        rate_limited,    // the exchange's rate limit was hit, or the client is still waiting after that
        rejected,        // any other error the exchange reported
        bad_answer,      // an answer that is not the expected JSON
    };

    ExchangeError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// A client for one of the ids of EXCHANGES; any other id throws, naming the id.
std::unique_ptr<MarketDataClient> make_exchange(const std::string& exchange_id, ExchangeOptions options = {});

}  // namespace velquist
