/*
 * Runs the watchlist scan loop on its own thread and turns indicator readings into alerts. Each
 * pass of run reads the settings and watchlist afresh from the provider callbacks, scans every
 * entry whose timeframe is due, schedules those timeframes again and sleeps in one-second steps so
 * a stop is noticed. A scan fetches candles through a client cached per exchange, drops the
 * forming candle, computes the enabled indicators and checks each rule: level rules alert when
 * their condition starts holding, cross rules when a recorded side changes, with state kept per
 * entry index. Results leave as log_line, snapshot_updated and alert_sent signals, and a
 * process-wide registry lets wait_for_all stop and join every live monitor.
 */
#include "analysis/monitor_thread.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include "analysis/candles.h"
#include "analysis/constants.h"
#include "analysis/indicators.h"
#include "analysis/number_format.h"
#include "analysis/telegram.h"

namespace velquist {

namespace {

// Used when no clock is given; the steady clock does not jump with wall-clock changes, so due
// times keep their order.
class SteadyMonitorClock final : public MonitorClock {
public:
    double now_seconds() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void sleep_one_second() override { std::this_thread::sleep_for(std::chrono::seconds(1)); }
};

// Every MonitorThread alive, so that wait_for_all can wait for those that were started.
std::mutex& registry_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::set<MonitorThread*>& registry() {
    static std::set<MonitorThread*> threads;
    return threads;
}

std::string wall_clock_hms() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    // strftime returns the number of characters written, so the string takes exactly those; a
    // result that did not fit would give an empty string.
    return std::string(text, std::strftime(text, sizeof text, "%H:%M:%S", &local));
}

// Keys of the per-entry state maps; each rule has its own key, so one rule's state never resets
// another's.
constexpr const char* LEVEL_PRICE_MAX = "price_max";
constexpr const char* LEVEL_PRICE_MIN = "price_min";
constexpr const char* LEVEL_RSI_MAX = "rsi_max";
constexpr const char* LEVEL_RSI_MIN = "rsi_min";
constexpr const char* LEVEL_BB_UPPER = "bb_upper";
constexpr const char* LEVEL_BB_LOWER = "bb_lower";
constexpr const char* LEVEL_VOL_SPIKE = "vol_spike";
constexpr const char* SIDE_MA = "ma";
constexpr const char* SIDE_MACD = "macd";

}  // namespace

MonitorThread::MonitorThread(WatchlistProvider get_watchlist_fn, SettingsProvider get_global_fn,
                             ExchangeFactory exchange_factory, std::shared_ptr<MonitorClock> clock)
    : QThread(nullptr),
      get_watchlist_fn(std::move(get_watchlist_fn)),
      get_global_fn(std::move(get_global_fn)),
      _running(true),
      _exchange_factory(std::move(exchange_factory)),
      _clock(std::move(clock)) {
    // Registering Snapshot lets it travel in queued signals to receivers on other threads; the
    // local static makes the registration run once per process.
    static const int snapshot_type = qRegisterMetaType<velquist::Snapshot>("velquist::Snapshot");
    (void)snapshot_type;
    if (!_exchange_factory)
        _exchange_factory = [](const std::string& exchange_id) { return make_exchange(exchange_id); };
    if (!_clock) _clock = std::make_shared<SteadyMonitorClock>();
    std::lock_guard lock(registry_mutex());
    // Monitors join the registry at construction, not at start; waiting on one that was never
    // started returns at once.
    registry().insert(this);
}

MonitorThread::~MonitorThread() {
    {
        std::lock_guard lock(registry_mutex());
        // Leaving the registry first means wait_for_all cannot reach an object being destroyed;
        // stop and wait then keep run from outliving the members it uses.
        registry().erase(this);
    }
    stop();
    wait();
}

// run reads the flag between entries and between sleep steps, so a stop takes effect after the
// current scan or within one second of sleeping.
void MonitorThread::stop() { _running = false; }

void MonitorThread::wait_for_all() {
    // Held throughout: a thread's run never takes this lock, and no thread object can be destroyed
    // (its destructor takes it) while we wait on it.
    // Stopping first: one left running by mistake would otherwise keep the process from ending.
    std::lock_guard lock(registry_mutex());
    for (MonitorThread* thread : registry()) thread->stop();
    for (MonitorThread* thread : registry()) thread->wait();
}

// Clients are created on first use and kept for the thread's life; a factory returning null
// becomes an error of that entry's scan, reported like any other.
MarketDataClient& MonitorThread::_get_exchange(const std::string& exchange_id) {
    auto found = _exchanges.find(exchange_id);
    if (found == _exchanges.end()) {
        std::unique_ptr<MarketDataClient> client = _exchange_factory(exchange_id);
        if (!client) throw std::runtime_error("no market-data client for exchange '" + exchange_id + "'");
        found = _exchanges.emplace(exchange_id, std::move(client)).first;
    }
    return *found->second;
}

void MonitorThread::run() {
    // Whatever escapes the handling of one entry's scan ends this monitor only, quietly.
    try {
        while (_running) {
            // Read on every pass, so edits to the settings or the watchlist take effect on the
            // next pass.
            const GlobalSettings g = get_global_fn();
            const std::vector<WatchlistItem> items = get_watchlist_fn();
            const double now = _clock->now_seconds();

            // A timeframe never scheduled is due at 0, so every entry is scanned on the first
            // pass.
            auto due_at = [this](const std::string& timeframe) {
                const auto found = _next_due.find(timeframe);
                return found == _next_due.end() ? 0.0 : found->second;
            };

            for (std::size_t i = 0; i < items.size(); ++i) {
                if (!_running) break;
                const WatchlistItem& item = items[i];
                if (now < due_at(item_text(item, "timeframe"))) continue;

                const int idx = static_cast<int>(i);
                std::string error;
                try {
                    _poll_one(idx, item, g);
                    // Success skips the error report; a failing entry is logged and shown as an
                    // error snapshot, and the loop goes on to the next entry.
                    continue;
                } catch (const std::exception& e) {
                    error = e.what();
                } catch (...) {
                    error = "unknown error";
                }
                emit log_line(QString::fromStdString("[ERROR] " + item_label(item) + ": " + error));
                emit snapshot_updated(idx, Snapshot{std::nullopt, std::nullopt, QString::fromStdString("Error: " + error)});
            }

            // Scheduling happens after all scans and from the same now, so every entry of a due
            // timeframe is scanned before its next time is set, and all of them set it to the same
            // now plus its interval. Example: a 1h entry scanned at now 1000 is next due at 1090
            // with the default 90 seconds. Failed scans are rescheduled too.
            for (const WatchlistItem& item : items) {
                const std::string timeframe = item_text(item, "timeframe");
                if (now < due_at(timeframe)) continue;
                _next_due[timeframe] = now + g.poll_seconds(timeframe);
            }

            // A pass ends with about five seconds of sleep, so a timeframe is rescanned at the
            // first pass that starts at or after its due time.
            for (int step = 0; step < 5; ++step) {
                if (!_running) break;
                _clock->sleep_one_second();
            }
        }
    } catch (...) {
    }
}

void MonitorThread::_poll_one(int idx, const WatchlistItem& item, const GlobalSettings& g) {
    MarketDataClient& exchange = _get_exchange(item_text(item, "exchange_id"));
    // Reaching the cap logs the warning on every scan of this entry, not once.
    const int limit = compute_needed_candles(item);
    const std::string label = item_label(item);

    if (limit >= MAX_CANDLES_PER_REQUEST) {
        emit log_line(QString::fromStdString(
            "[WARNING] " + label +
            ": the indicator period is large and needs more candles than the request limit allows (" +
            std::to_string(MAX_CANDLES_PER_REQUEST) +
            ") \u2014 RSI/MACD may be slightly off due to insufficient history."));
    }

    CandleTable table = fetch_ohlcv_df(exchange, item_text(item, "symbol"), item_text(item, "timeframe"), limit);

    // The drop keeps a lone candle, so the table is empty only when the client returned none.
    drop_forming_candle(table, item);  // so the forming candle takes no part in any indicator
    if (table.empty())
        throw std::runtime_error("the exchange returned no candles");

    const Series& close = table.close;
    const double price = close.back();

    // State is kept per entry position idx and shared by all rules of that entry.
    CrossState& cross_state = _crossed[idx];
    SideState& side_state = _side[idx];
    std::vector<std::string> active_flags;
    std::optional<double> rsi_val;

    // A cross rule alerts when the side differs from the one recorded at its previous evaluation.
    auto cross_check = [&](const char* side_key, Side new_side, auto message_for) {
        const auto recorded = side_state.find(side_key);
        if (recorded != side_state.end() && recorded->second != new_side) _fire(message_for(), g);
        side_state[side_key] = new_side;
    };

    if (item_flag_or(item, "price_alert_enabled", false)) {
        const double price_max = item_real(item, "price_max");
        // A level of 0 or less turns that side off. With max 105, prices 106, 107, 104, 106 fire
        // on the first and last: the flag shows while above, the alert comes only on entering.
        _level_check(LEVEL_PRICE_MAX, price_max > 0 && price > price_max,
                     "\U0001F53A " + label + ": price " + format_g6(price) + " HAS EXCEEDED MAX (" +
                         format_g6(price_max) + ")",
                     cross_state, g, active_flags, "Price>MAX");
        const double price_min = item_real(item, "price_min");
        _level_check(LEVEL_PRICE_MIN, price_min > 0 && price < price_min,
                     "\U0001F53B " + label + ": price " + format_g6(price) + " HAS BROKEN BELOW MIN (" +
                         format_g6(price_min) + ")",
                     cross_state, g, active_flags, "Price<MIN");
    }

    if (item_flag(item, "rsi_enabled")) {
        const double last_rsi = last_value(calc_rsi(close, item_int(item, "rsi_period")));
        // An undefined RSI (too few candles, or no losses in the average) leaves rsi_val empty and
        // skips both RSI rules, so their recorded state stays as it was.
        if (!std::isnan(last_rsi)) {
            rsi_val = last_rsi;
            if (item_flag_or(item, "rsi_alert_enabled", false)) {
                const double rsi_max = item_real(item, "rsi_max");
                _level_check(LEVEL_RSI_MAX, rsi_max > 0 && last_rsi > rsi_max,
                             "\U0001F4C8 " + label + ": RSI " + format_fixed(last_rsi, 2) + " > RSI_MAX (" +
                                 format_fixed(rsi_max, 2) + ") \u2014 possibly overbought",
                             cross_state, g, active_flags, "RSI high");
                const double rsi_min = item_real(item, "rsi_min");
                _level_check(LEVEL_RSI_MIN, rsi_min > 0 && last_rsi < rsi_min,
                             "\U0001F4C9 " + label + ": RSI " + format_fixed(last_rsi, 2) + " < RSI_MIN (" +
                                 format_fixed(rsi_min, 2) + ") \u2014 possibly oversold",
                             cross_state, g, active_flags, "RSI low");
            }
        }
    }

    if (item_flag(item, "ma_enabled")) {
        const int ma_period = item_int(item, "ma_period");
        const double ma = last_value(calc_ma(close, ma_period));
        if (!std::isnan(ma) && item_flag(item, "ma_cross_alert")) {
            // A price equal to the MA counts as below, as does a histogram of exactly 0 further
            // down.
            const Side side = price > ma ? Side::above : Side::below;
            cross_check(SIDE_MA, side, [&] {
                return "\u2195\uFE0F " + label + ": price " +
                       (side == Side::above ? "crossed ABOVE MA (bullish signal)" : "crossed BELOW MA (bearish signal)") +
                       " MA(" + std::to_string(ma_period) + ") = " + format_g6(ma);
            });
        }
    }

    if (item_flag(item, "macd_enabled")) {
        const int fast = item_int(item, "macd_fast");
        const int slow = item_int(item, "macd_slow");
        const int signal = item_int(item, "macd_signal");
        const double hist = last_value(calc_macd(close, fast, slow, signal).hist);
        if (!std::isnan(hist) && item_flag(item, "macd_cross_alert")) {
            const Side side = hist > 0 ? Side::above : Side::below;
            cross_check(SIDE_MACD, side, [&] {
                return "\u2195\uFE0F " + label + ": " +
                       (side == Side::above ? "MACD crossed ABOVE Signal (bullish)" : "MACD crossed BELOW Signal (bearish)") +
                       " (hist=" + format_g6(hist) + ")";
            });
        }
    }

    if (item_flag(item, "bb_enabled") && item_flag(item, "bb_touch_alert")) {
        const int bb_period = item_int(item, "bb_period");
        const double bb_std = item_real(item, "bb_std");
        const BollingerSeries bands = calc_bb(close, bb_period, bb_std);
        const double upper = last_value(bands.upper);
        const double lower = last_value(bands.lower);
        // Both bands are the middle plus or minus the same width, so a defined upper band means a
        // defined lower band.
        if (!std::isnan(upper)) {
            _level_check(LEVEL_BB_UPPER, price > upper,
                         "\u2B06\uFE0F " + label + ": price " + format_g6(price) + " EXCEEDED the BB upper band (" +
                             format_g6(upper) + ")",
                         cross_state, g, active_flags, "Above BB upper");
            _level_check(LEVEL_BB_LOWER, price < lower,
                         "\u2B07\uFE0F " + label + ": price " + format_g6(price) + " BROKE BELOW the BB lower band (" +
                             format_g6(lower) + ")",
                         cross_state, g, active_flags, "Below BB lower");
        }
    }

    if (item_flag(item, "vol_enabled") && item_flag(item, "vol_alert_enabled")) {
        const int vol_avg_period = item_int(item, "vol_avg_period");
        const double average = tail_mean(table.volume, vol_avg_period);
        if (average != 0.0) {  // a zero average skips the rule; not-a-number evaluates to false
            const double vol_ratio_pct = item_real(item, "vol_ratio_pct");
            // Example: a last volume of 150 over an average of 100 gives 150, which fires against
            // a threshold of 120.
            const double ratio = table.volume.back() / average * 100.0;
            _level_check(LEVEL_VOL_SPIKE, ratio > vol_ratio_pct,
                         "\U0001F4CA " + label + ": Volume " + format_fixed(ratio, 0) + "% of AVG" +
                             std::to_string(vol_avg_period) + " (threshold " + format_fixed(vol_ratio_pct, 0) + "%)",
                         cross_state, g, active_flags, "Volume spike");
        }
    }

    std::string status;
    // Flags are joined in rule order, e.g. "Price>MAX, RSI high"; no flag gives "Normal".
    for (const std::string& flag : active_flags) status += (status.empty() ? "" : ", ") + flag;
    if (status.empty()) status = "Normal";

    std::string line = "[" + wall_clock_hms() + "] " + label + " price=" + format_g6(price);
    if (rsi_val) line += " RSI=" + format_fixed(*rsi_val, 2);
    if (!active_flags.empty()) line += "  \u26A0\uFE0F " + status;
    emit log_line(QString::fromStdString(line));
    // rsi_val is empty when RSI is off or undefined, so the snapshot then carries no RSI.
    emit snapshot_updated(idx, Snapshot{price, rsi_val, QString::fromStdString(status)});
}

void MonitorThread::_level_check(const std::string& key, bool is_crossed, const std::string& message,
                                 CrossState& cross_state, const GlobalSettings& g,
                                 std::vector<std::string>& active_flags, const std::string& flag_label) {
    // A missing key counts as not crossed. The flag is added on every scan while the condition
    // holds; the alert fires only on the change from not crossed, and a scan without the condition
    // clears the state so the next crossing alerts again.
    const auto found = cross_state.find(key);
    const bool was_crossed = found != cross_state.end() && found->second;
    if (is_crossed) {
        active_flags.push_back(flag_label);
        if (!was_crossed) {
            cross_state[key] = true;
            _fire(message, g);
        }
    } else {
        cross_state[key] = false;
    }
}

void MonitorThread::_fire(const std::string& message, const GlobalSettings& g) {
    // alert_sent is emitted whatever send_telegram reports, carrying its success flag and detail.
    const auto [ok, detail] = send_telegram(g.tg_token, g.tg_chat_id, message);
    emit alert_sent(QString::fromStdString(message), ok, QString::fromStdString(detail));
}

}  // namespace velquist
