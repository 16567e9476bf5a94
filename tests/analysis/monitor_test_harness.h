#pragma once

// Drives a MonitorThread through many cycles in milliseconds: a fake clock whose one-second pause
// only advances the time, a scripted market behind the exchange factory, and a recorder that keeps
// every signal in emission order.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QDeadlineTimer>
#include <QString>

#include "analysis/monitor_thread.h"
#include "analysis/watchlist_item.h"
#include "market/market_data_client.h"
#include "support/fake_market_client.h"

namespace velquist::monitor_test {

// The default record with some members replaced; a null value removes the member.
inline WatchlistItem entry(const nlohmann::ordered_json& changes = nlohmann::ordered_json::object()) {
    WatchlistItem item = default_watchlist_item();
    for (const auto& [key, value] : changes.items()) {
        if (value.is_null())
            item.erase(key);
        else
            item[key] = value;
    }
    return item;
}

class FakeClock : public MonitorClock {
public:
    std::atomic<double> now{1000.0};
    std::atomic<int> now_calls{0};
    std::atomic<int> sleeps{0};
    std::function<void(int sleeps_so_far)> on_sleep;  // runs on the monitor thread, after the step

    double now_seconds() override {
        ++now_calls;
        return now.load();
    }
    void sleep_one_second() override {
        now = now.load() + 1.0;
        const int n = ++sleeps;
        if (on_sleep) on_sleep(n);
    }
};

struct FetchCall {
    std::string exchange_id, symbol, timeframe;
    int limit = 0;
    double at = 0.0;  // the fake clock's time when the fetch began
};

// Every client made by factory() answers through `respond`; calls are recorded on the monitor thread
// and read by the test once the thread has finished.
class FakeMarket {
public:
    std::function<std::vector<OhlcvRow>(const FetchCall&)> respond = [](const FetchCall&) {
        return candle_rows({1.0});
    };
    std::function<void(const std::string& exchange_id)> on_make;  // may throw: the client cannot be made
    std::vector<FetchCall> calls;
    std::vector<std::string> made;

    ExchangeFactory factory(std::shared_ptr<FakeClock> clock) {
        return [this, clock](const std::string& exchange_id) -> std::unique_ptr<MarketDataClient> {
            if (on_make) on_make(exchange_id);
            made.push_back(exchange_id);
            return std::make_unique<Client>(this, clock, exchange_id);
        };
    }

private:
    class Client : public MarketDataClient {
    public:
        Client(FakeMarket* market, std::shared_ptr<FakeClock> clock, std::string exchange_id)
            : market_(market), clock_(std::move(clock)), exchange_id_(std::move(exchange_id)) {}
        std::vector<OhlcvRow> fetch_ohlcv(const std::string& symbol, const std::string& timeframe, int limit) override {
            market_->calls.push_back({exchange_id_, symbol, timeframe, limit, clock_->now.load()});
            return market_->respond(market_->calls.back());
        }

    private:
        FakeMarket* market_;
        std::shared_ptr<FakeClock> clock_;
        std::string exchange_id_;
    };
};

struct Event {
    enum Kind { log, alert, snapshot } kind;
    std::string text{};  // log line or alert message
    bool ok = false;
    std::string detail{};
    int idx = -1;
    Snapshot snap{};
};

// Records the three signals directly on the emitting thread, in emission order.
class Recorder {
public:
    void attach(MonitorThread& thread) {
        QObject::connect(&thread, &MonitorThread::log_line, &thread, [this](const QString& line) {
            add({Event::log, line.toStdString()});
        }, Qt::DirectConnection);
        QObject::connect(&thread, &MonitorThread::alert_sent, &thread,
                         [this](const QString& message, bool ok, const QString& detail) {
                             add({Event::alert, message.toStdString(), ok, detail.toStdString()});
                         }, Qt::DirectConnection);
        QObject::connect(&thread, &MonitorThread::snapshot_updated, &thread,
                         [this](int idx, const Snapshot& snap) {
                             Event e{Event::snapshot};
                             e.idx = idx;
                             e.snap = snap;
                             add(std::move(e));
                         }, Qt::DirectConnection);
    }

    std::vector<Event> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    void add(Event e) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(e));
    }
    std::mutex mutex_;
    std::vector<Event> events_;
};

// A monitor with fake clock and market; providers are asked per cycle (counted from 0).
struct MonitorRun {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeMarket market;
    std::function<std::vector<WatchlistItem>(int cycle)> watchlist = [](int) { return std::vector<WatchlistItem>{}; };
    std::function<GlobalSettings(int cycle)> settings = [](int) { return GlobalSettings{}; };
    std::atomic<int> settings_calls{0};
    std::atomic<int> watchlist_calls{0};
    std::vector<std::string> provider_order;  // "settings" / "watchlist", monitor thread only
    Recorder recorder;
    std::unique_ptr<MonitorThread> thread;

    MonitorRun() {
        thread = std::make_unique<MonitorThread>(
            [this] {
                provider_order.push_back("watchlist");
                return watchlist(watchlist_calls++);
            },
            [this] {
                provider_order.push_back("settings");
                return settings(settings_calls++);
            },
            market.factory(clock), clock);
        recorder.attach(*thread);
    }

    // Lets `cycles` cycles run to the end of their pause, then stops; false if it did not finish.
    bool run_cycles(int cycles) {
        clock->on_sleep = [this, cycles](int n) {
            if (n == 5 * cycles) thread->stop();
        };
        return start_and_wait();
    }

    bool start_and_wait() {
        thread->start();
        return thread->wait(QDeadlineTimer(20000));
    }

    std::vector<Event> events() { return recorder.events(); }
};

inline GlobalSettings poll_every(std::map<std::string, int> poll_by_tf, std::string token = {},
                                 std::string chat_id = {}) {
    GlobalSettings g;
    g.poll_by_tf = std::move(poll_by_tf);
    g.tg_token = std::move(token);
    g.tg_chat_id = std::move(chat_id);
    return g;
}

}  // namespace velquist::monitor_test
