#pragma once

// The background monitor: scans the watchlist on a per-timeframe schedule, evaluates the alert rules
// and reports back only through its three signals.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMetaType>
#include <QString>
#include <QThread>

#include "analysis/global_settings.h"
#include "analysis/watchlist_item.h"
#include "market/market_data_client.h"

namespace velquist {

// What the table shows for one entry after a scan; travels through queued connections.
struct Snapshot {
    std::optional<double> price;
    std::optional<double> rsi;
    QString status;
};

using WatchlistProvider = std::function<std::vector<WatchlistItem>()>;
using SettingsProvider = std::function<GlobalSettings()>;
using ExchangeFactory = std::function<std::unique_ptr<MarketDataClient>(const std::string& exchange_id)>;

// The monotonic clock and the one-second pause step, replaceable so tests run cycles in milliseconds.
class MonitorClock {
public:
    virtual ~MonitorClock() = default;
    virtual double now_seconds() = 0;
    virtual void sleep_one_second() = 0;
};

class MonitorThread : public QThread {
    Q_OBJECT

public:
    MonitorThread(WatchlistProvider get_watchlist_fn, SettingsProvider get_global_fn,
                  ExchangeFactory exchange_factory = {}, std::shared_ptr<MonitorClock> clock = {});
    // Stops and waits: a thread object is never destroyed while its run is under way.
    ~MonitorThread() override;

    void stop();

    // Stops every MonitorThread and blocks until none is still running (each one's scan under way
    // has ended and its run has returned). For program exit, after the event loop. Call it from the
    // thread that owns (and destroys) the monitor threads.
    static void wait_for_all();

signals:
    void log_line(const QString& line);
    void alert_sent(const QString& message, bool ok, const QString& detail);
    void snapshot_updated(int idx, const velquist::Snapshot& snapshot);

private:
    enum class Side { above, below };
    using CrossState = std::map<std::string, bool>;
    using SideState = std::map<std::string, Side>;

    MarketDataClient& _get_exchange(const std::string& exchange_id);

protected:
    void run() override;

private:
    void _poll_one(int idx, const WatchlistItem& item, const GlobalSettings& g);
    void _level_check(const std::string& key, bool is_crossed, const std::string& message,
                      CrossState& cross_state, const GlobalSettings& g, std::vector<std::string>& active_flags,
                      const std::string& flag_label);
    void _fire(const std::string& message, const GlobalSettings& g);

    WatchlistProvider get_watchlist_fn;
    SettingsProvider get_global_fn;
    std::atomic<bool> _running;
    std::map<std::string, std::unique_ptr<MarketDataClient>> _exchanges;  // per exchange id
    std::map<int, CrossState> _crossed;                                   // per watchlist position
    std::map<int, SideState> _side;                                       // per watchlist position
    std::map<std::string, double> _next_due;                              // per timeframe, monotonic s

    ExchangeFactory _exchange_factory;
    std::shared_ptr<MonitorClock> _clock;

    friend struct MonitorScanAccess;  // lets the scan benchmark call _poll_one without a thread
};

}  // namespace velquist

Q_DECLARE_METATYPE(velquist::Snapshot)
