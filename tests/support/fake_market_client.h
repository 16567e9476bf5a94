#pragma once

// A scripted market-data client for tests and benchmarks.
//
//   FakeMarketClient fake;
//   fake.push_rows(candle_rows({100, 101, 102}));
//   fake.push_error("binance GET /api/v3/klines: HTTP 400: Invalid symbol.");
//   auto table = fetch_ohlcv_df(fake, "BTC/USDT", "1h", 301);   // the rows
//   fetch_ohlcv_df(fake, ...);                                    // throws std::runtime_error
//   fake.calls();                                                 // {symbol, timeframe, limit} each
//
// Answers are given in turn; once the script is used up the last answer repeats (so a monitor can run
// many cycles on one scripted answer). A call with no answer scripted at all throws.
//
// share() gives another client on the same script and call log, for code that owns its clients
// (the monitor's exchange factory returns a unique_ptr): the test keeps `fake` to script and inspect.
// Everything is guarded by one mutex, so the monitor thread may call while the test thread looks.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "market/market_data_client.h"

namespace velquist {

struct FakeCall {
    std::string symbol;
    std::string timeframe;
    int limit = 0;

    bool operator==(const FakeCall&) const = default;
};

class FakeMarketClient : public MarketDataClient {
public:
    FakeMarketClient() : state_(std::make_shared<State>()) {}

    void push_rows(std::vector<OhlcvRow> rows) {
        std::lock_guard lock(state_->mutex);
        state_->answers.push_back(Answer{std::move(rows), std::nullopt});
    }

    // The call throws std::runtime_error with exactly this text.
    void push_error(std::string text) {
        std::lock_guard lock(state_->mutex);
        state_->answers.push_back(Answer{{}, std::move(text)});
    }

    std::vector<OhlcvRow> fetch_ohlcv(const std::string& symbol, const std::string& timeframe, int limit) override {
        std::lock_guard lock(state_->mutex);
        state_->calls.push_back(FakeCall{symbol, timeframe, limit});
        if (state_->answers.empty()) throw std::runtime_error("FakeMarketClient: no answer scripted");
        const std::size_t index = std::min(state_->next, state_->answers.size() - 1);
        ++state_->next;
        const Answer& answer = state_->answers[index];
        if (answer.error) throw std::runtime_error(*answer.error);
        return answer.rows;
    }

    std::vector<FakeCall> calls() const {
        std::lock_guard lock(state_->mutex);
        return state_->calls;
    }

    std::size_t call_count() const {
        std::lock_guard lock(state_->mutex);
        return state_->calls.size();
    }

    // Another client on the same script and call log.
    std::unique_ptr<MarketDataClient> share() const { return std::unique_ptr<MarketDataClient>(new FakeMarketClient(state_)); }

private:
    struct Answer {
        std::vector<OhlcvRow> rows;
        std::optional<std::string> error;
    };
    struct State {
        mutable std::mutex mutex;
        std::vector<Answer> answers;
        std::size_t next = 0;
        std::vector<FakeCall> calls;
    };

    explicit FakeMarketClient(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

// Candle rows from closes, one per `step_ms` from `start_ms` (1,700,000,000,000 ms is
// 2023-11-14 22:13:20 UTC, one hour apart by default). Each candle opens at the previous close (the
// first at its own close), its high and low are the larger and smaller of open and close, and its
// volume is taken from `volumes` (which must then be as long as `closes`), else 100.
inline std::vector<OhlcvRow> candle_rows(const std::vector<double>& closes, const std::vector<double>& volumes = {},
                                         std::int64_t start_ms = 1'700'000'000'000, std::int64_t step_ms = 3'600'000) {
    if (!volumes.empty() && volumes.size() != closes.size())
        throw std::invalid_argument("candle_rows: volumes and closes differ in length");
    std::vector<OhlcvRow> rows;
    rows.reserve(closes.size());
    for (std::size_t i = 0; i < closes.size(); ++i) {
        const double close = closes[i];
        const double open = i == 0 ? close : closes[i - 1];
        const double high = open > close ? open : close;
        const double low = open < close ? open : close;
        const double volume = volumes.empty() ? 100.0 : volumes[i];
        const double ts = static_cast<double>(start_ms + static_cast<std::int64_t>(i) * step_ms);
        rows.push_back(OhlcvRow{ts, open, high, low, close, volume});
    }
    return rows;
}

}  // namespace velquist
