#pragma once

#include <memory>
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
    std::string base_url;  // empty: the exchange's public address
};

// A client for one of the ids of EXCHANGES; any other id throws, naming the id.
std::unique_ptr<MarketDataClient> make_exchange(const std::string& exchange_id, ExchangeOptions options = {});

}  // namespace velquist
