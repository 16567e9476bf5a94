#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/indicators.h"
#include "analysis/watchlist_item.h"
#include "market/market_data_client.h"

namespace velquist {

// One row per candle, in the order the client returned them (oldest first).
struct CandleTable {
    std::vector<std::int64_t> ts;  // open time, epoch milliseconds, UTC
    Series open, high, low, close, volume;

    std::size_t size() const { return ts.size(); }
    bool empty() const { return ts.empty(); }
};

// "2023-11-14 22:13:20", with ".ffffff" only when there is a sub-second part.
std::string format_ts(std::int64_t epoch_ms);

// In closed-candle mode (the record's `candle_mode` is "close", or absent) the newest candle is still
// forming, so it is dropped when more than one came back; any other mode keeps every row.
void drop_forming_candle(CandleTable& table, const WatchlistItem& item);

CandleTable fetch_ohlcv_df(MarketDataClient& exchange, const std::string& symbol, const std::string& timeframe,
                           int limit = 200);

}  // namespace velquist
