// One scan of one watchlist entry with every indicator and every alert switched on, over 1000
// candles from an in-memory client: everything a scan does besides waiting for the network.
// Telegram is not contacted (empty token), so each alert costs only its text and its signal.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/monitor_thread.h"

namespace velquist {

// The scan itself is private to the monitor; the benchmark calls it without starting a thread.
struct MonitorScanAccess {
    static void poll_one(MonitorThread& thread, int idx, const WatchlistItem& item, const GlobalSettings& g) {
        thread._poll_one(idx, item, g);
    }
};

namespace {

// Hands out 1000 candles per fetch, the window moving on by one candle each time, so the rules keep
// changing their outcome (and firing) from scan to scan.
class RollingClient : public MarketDataClient {
public:
    explicit RollingClient(std::vector<OhlcvRow> rows) : rows_(std::move(rows)) {}
    std::vector<OhlcvRow> fetch_ohlcv(const std::string&, const std::string&, int limit) override {
        const std::size_t n = std::min(rows_.size() - WINDOWS, static_cast<std::size_t>(limit));
        const auto first = rows_.begin() + static_cast<std::ptrdiff_t>(next_++ % WINDOWS);
        return {first, first + static_cast<std::ptrdiff_t>(n)};
    }
    static constexpr std::size_t WINDOWS = 64;

private:
    std::vector<OhlcvRow> rows_;
    std::size_t next_ = 0;
};

// A wavy price with noise-like volume, so every rule keeps changing its outcome from scan to scan.
std::vector<OhlcvRow> wavy_candles(std::size_t count) {
    std::vector<OhlcvRow> rows;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i);
        const double close = 100.0 + 10.0 * std::sin(t / 15.0) + 3.0 * std::sin(t / 2.3);
        const double volume = 50.0 + 40.0 * std::fabs(std::sin(t * 1.7));
        rows.push_back({1'700'000'000'000.0 + 3'600'000.0 * t, close, close + 1.0, close - 1.0, close, volume});
    }
    return rows;
}

void BM_ScanOneEntryAllRulesOn(benchmark::State& state) {
    WatchlistItem item = default_watchlist_item();
    item["price_alert_enabled"] = true;
    item["price_max"] = 105.0;
    item["price_min"] = 95.0;
    item["rsi_alert_enabled"] = true;
    item["ma_cross_alert"] = true;
    item["macd_cross_alert"] = true;
    item["bb_touch_alert"] = true;
    item["vol_alert_enabled"] = true;
    item["rsi_period"] = 167;  // the needed count reaches the 1000-candle cap (and warns each scan)

    MonitorThread thread(
        [] { return std::vector<WatchlistItem>{}; }, [] { return GlobalSettings{}; },
        [](const std::string&) -> std::unique_ptr<MarketDataClient> {
            return std::make_unique<RollingClient>(wavy_candles(1000 + RollingClient::WINDOWS));
        });

    std::size_t alerts = 0;
    QObject::connect(&thread, &MonitorThread::alert_sent, &thread, [&alerts] { ++alerts; }, Qt::DirectConnection);

    const GlobalSettings g;  // empty token: no request is made
    std::size_t scans = 0;
    for (auto _ : state) {
        MonitorScanAccess::poll_one(thread, 0, item, g);
        ++scans;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(scans));
    state.counters["alerts_per_scan"] = static_cast<double>(alerts) / static_cast<double>(scans);
}
BENCHMARK(BM_ScanOneEntryAllRulesOn)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velquist
