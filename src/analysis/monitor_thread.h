#pragma once

// Public surface of the background monitor; its implementation may add private members.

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

    void stop();

signals:
    void log_line(const QString& line);
    void alert_sent(const QString& message, bool ok, const QString& detail);
    void snapshot_updated(int idx, const velquist::Snapshot& snapshot);

protected:
    void run() override;
};

}  // namespace velquist

Q_DECLARE_METATYPE(velquist::Snapshot)
