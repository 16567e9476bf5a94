// The monitor's cycle loop: schedule per timeframe, the running flag, per-entry error handling,
// errors that end the run, client reuse, queued delivery and waiting for threads at exit.

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "analysis/monitor_test_harness.h"

namespace velquist {
namespace {

using namespace monitor_test;
using json = nlohmann::ordered_json;

// Builds the harness's default record with only the symbol, timeframe and exchange replaced, so
// every other member keeps its default value.
WatchlistItem on(const std::string& symbol, const std::string& timeframe, const std::string& exchange = "binance") {
    return entry({{"symbol", symbol}, {"timeframe", timeframe}, {"exchange_id", exchange}});
}

// Pairs each fetch's symbol with its time relative to the fake clock's start of 1000, so the first
// cycle's scans read 0 and the fourth cycle's read 15.
std::vector<std::pair<std::string, double>> scans_of(const MonitorRun& run) {
    std::vector<std::pair<std::string, double>> out;
    for (const FetchCall& call : run.market.calls) out.emplace_back(call.symbol, call.at - 1000.0);
    return out;
}

// Collects the index carried by each snapshot signal, in emission order; log and alert events are
// skipped.
std::vector<int> snapshot_positions(MonitorRun& run) {
    std::vector<int> out;
    for (const Event& e : run.events())
        if (e.kind == Event::snapshot) out.push_back(e.idx);
    return out;
}

// Cycles start every five fake seconds from t = 0 (a scan takes no time unless it advances the clock).
TEST(MonitorSchedule, EntriesAreScannedWhenTheirTimeframeIsDue) {
    // One schedule scenario: the watchlist returned every cycle, the settings per cycle, how many
    // cycles to run and the expected scans. A scan_seconds value above zero makes each fetch
    // advance the clock.
    struct Case {
        std::string name;
        std::vector<WatchlistItem> items;
        std::function<GlobalSettings(int cycle)> settings;
        int cycles;
        std::vector<std::pair<std::string, double>> want;  // (symbol, time of its scan)
        double scan_seconds = 0.0;
    };
    // With cycles every five seconds, N cycles start at 0, 5, …, 5(N−1). So 19 cycles reach t =
    // 90, 13 reach t = 60 and 9 reach t = 40. The first case expects 15m to be due every 30 s and
    // 1h every 90 s when poll_by_tf is empty.
    const std::vector<Case> cases = {
        {"1h, 15m, 1h with the default intervals (no poll_by_tf)",
         {on("A", "1h"), on("B", "15m"), on("C", "1h")},
         [](int) { return GlobalSettings{}; },
         19,
         {{"A", 0}, {"B", 0}, {"C", 0}, {"B", 30}, {"B", 60}, {"A", 90}, {"B", 90}, {"C", 90}}},
        {"a 5-second interval is due at every cycle",
         {on("A", "15m")},
         [](int) { return poll_every({{"15m", 5}}); },
         4,
         {{"A", 0}, {"A", 5}, {"A", 10}, {"A", 15}}},
        {"a timeframe no map knows is rescheduled every 30 s",
         {on("A", "2h")},
         [](int) { return poll_every({{"15m", 5}, {"1h", 5}}); },
         13,
         {{"A", 0}, {"A", 30}, {"A", 60}}},
        {"the next due time counts from the cycle's start, not from the scan's end",
         {on("A", "15m")},
         [](int) { return poll_every({{"15m", 30}}); },
         3,
         {{"A", 0}, {"A", 45}, {"A", 90}},
         40.0},
        {"a new interval counts once the current wait has run out",
         {on("A", "15m")},
         [](int cycle) { return poll_every({{"15m", cycle == 0 ? 30 : 5}}); },
         9,
         {{"A", 0}, {"A", 30}, {"A", 35}, {"A", 40}}},
    };
    // Each case gets a fresh MonitorRun, so its clock, recorded calls and events start empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorRun run;
        run.watchlist = [&c](int) { return c.items; };
        run.settings = c.settings;
        // Both captures are references. run and c outlive the thread, because run_cycles waits for
        // it to finish. In the fourth case the 40 s scan at t = 0 moves the clock to 40, and the
        // five pauses bring the next cycle to 45. A's due time of 30 is counted from the cycle's
        // start, so A is scanned at 45. That scan ends at 85, the next cycle starts at 90, and the
        // due time 45 + 30 = 75 has passed.
        run.market.respond = [&run, &c](const FetchCall&) {
            run.clock->now = run.clock->now.load() + c.scan_seconds;
            return candle_rows({1.0, 2.0});
        };
        ASSERT_TRUE(run.run_cycles(c.cycles));
        EXPECT_EQ(scans_of(run), c.want);
        EXPECT_EQ(run.clock->now_calls.load(), c.cycles);  // one clock reading per cycle
        // Each cycle ends with five one-second pauses, whether or not anything was scanned.
        EXPECT_EQ(run.clock->sleeps.load(), 5 * c.cycles);
    }
}

// Seven cycles run from t = 0 to 30. Cycle 0 scans A, B and C at indices 0, 1 and 2. At t = 30
// only B is due, and it keeps index 1, so the index is the entry's position in the list, not a
// running count of scans.
TEST(MonitorSchedule, PositionsCountEveryEntryOfTheCyclesList) {
    MonitorRun run;
    run.watchlist = [](int) { return std::vector{on("A", "1h"), on("B", "15m"), on("C", "1h")}; };
    ASSERT_TRUE(run.run_cycles(7));
    EXPECT_EQ(snapshot_positions(run), (std::vector{0, 1, 2, 1}));
}

// A throws on every fetch but is not retried at t = 5. It waits for its 30 s slot like B. Each
// scan emits a log line and then a snapshot, so four scans give eight events.
TEST(MonitorSchedule, FailingScanIsRetriedAtItsNextDueTimeNotAtOnce) {
    MonitorRun run;
    run.watchlist = [](int) { return std::vector{on("A", "15m"), on("B", "15m")}; };
    run.market.respond = [](const FetchCall& call) -> std::vector<OhlcvRow> {
        if (call.symbol == "A") throw std::runtime_error("binance: Invalid symbol.");
        return candle_rows({1.0, 2.0});
    };
    ASSERT_TRUE(run.run_cycles(7));
    EXPECT_EQ(scans_of(run), (std::vector<std::pair<std::string, double>>{{"A", 0}, {"B", 0}, {"A", 30}, {"B", 30}}));
    const auto events = run.events();
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0].text, "[ERROR] A (binance, 15m): binance: Invalid symbol.");
    EXPECT_EQ(events[1].idx, 0);
    // A failed scan's snapshot carries the exception text in its status and no price or RSI.
    EXPECT_EQ(events[1].snap.status.toStdString(), "Error: binance: Invalid symbol.");
    EXPECT_FALSE(events[1].snap.price.has_value());
    EXPECT_FALSE(events[1].snap.rsi.has_value());
    EXPECT_EQ(events[3].idx, 1);  // the next entry of the cycle is scanned
    EXPECT_EQ(events[3].snap.status.toStdString(), "Normal");
}

// With the default empty watchlist, each cycle still asks settings first, then the watchlist. It
// then pauses five seconds without fetching or emitting anything.
TEST(MonitorSchedule, EmptyListIsAskedForAgainEveryFiveSeconds) {
    MonitorRun run;
    ASSERT_TRUE(run.run_cycles(3));
    EXPECT_TRUE(run.market.calls.empty());
    EXPECT_TRUE(run.events().empty());
    EXPECT_EQ(run.provider_order, (std::vector<std::string>{"settings", "watchlist", "settings", "watchlist",
                                                            "settings", "watchlist"}));
    EXPECT_EQ(run.clock->now_calls.load(), 3);
    EXPECT_EQ(run.clock->sleeps.load(), 15);
}

// Stopping at the second one-second step skips the other three steps of the pause and every later
// cycle. The clock is read once and settings are asked once.
TEST(MonitorRunFlag, StopDuringThePauseEndsItAtTheNextStep) {
    MonitorRun run;
    run.watchlist = [](int) { return std::vector{on("A", "1h")}; };
    run.clock->on_sleep = [&run](int n) {
        if (n == 2) run.thread->stop();
    };
    ASSERT_TRUE(run.start_and_wait());
    EXPECT_EQ(run.clock->sleeps.load(), 2);
    EXPECT_EQ(run.clock->now_calls.load(), 1);
    EXPECT_EQ(run.settings_calls.load(), 1);
}

// stop() is called from inside A's fetch. A's log line and snapshot are still emitted. B and C are
// never fetched, and the loop ends before any pause.
TEST(MonitorRunFlag, StopDuringAScanLetsThatScanFinishAndScansNothingMore) {
    MonitorRun run;
    run.watchlist = [](int) { return std::vector{on("A", "1h"), on("B", "1h"), on("C", "1h")}; };
    run.market.respond = [&run](const FetchCall&) {
        run.thread->stop();
        return candle_rows({1.0, 2.0});
    };
    ASSERT_TRUE(run.start_and_wait());
    ASSERT_EQ(run.market.calls.size(), 1u);
    const auto events = run.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Event::log);
    EXPECT_EQ(events[1].kind, Event::snapshot);
    EXPECT_EQ(run.clock->sleeps.load(), 0);
    EXPECT_EQ(run.settings_calls.load(), 1);
}

// Stopping before start() makes the thread finish without reading the clock or calling either
// provider.
TEST(MonitorRunFlag, StopBeforeStartCallsNeitherProvider) {
    MonitorRun run;
    run.thread->stop();
    ASSERT_TRUE(run.start_and_wait());
    EXPECT_EQ(run.settings_calls.load(), 0);
    EXPECT_EQ(run.watchlist_calls.load(), 0);
    EXPECT_EQ(run.clock->now_calls.load(), 0);
}

// Errors outside one entry's scan end the monitor quietly: no signal about them, the thread finishes.
TEST(MonitorRunEnds, ErrorsOutsideOneScanEndTheRunQuietly) {
    // scanned lists the symbols fetched before the error. events is how many signals were
    // recorded; two means only A's log line and snapshot.
    struct Case {
        std::string name;
        std::function<std::vector<WatchlistItem>(int)> watchlist;
        std::function<GlobalSettings(int)> settings;
        std::vector<std::string> scanned;
        std::size_t events;
    };
    // These copies drop one member each. The monitor reaches B after scanning A, and the failure
    // on B stops the run before C. The test expects no error signal about B.
    WatchlistItem no_timeframe = on("B", "1h");
    no_timeframe.erase("timeframe");
    WatchlistItem no_symbol = on("B", "1h");
    no_symbol.erase("symbol");
    const auto normal = [](int) { return GlobalSettings{}; };
    // A provider that throws, even a non-standard type like the int 42, ends the run before any
    // fetch, with zero events and no pause.
    const std::vector<Case> cases = {
        {"an entry without timeframe", [=](int) { return std::vector{on("A", "1h"), no_timeframe, on("C", "1h")}; },
         normal, {"A"}, 2},
        {"an entry that cannot be labelled", [=](int) { return std::vector{on("A", "1h"), no_symbol, on("C", "1h")}; },
         normal, {"A"}, 2},
        {"a failing watchlist provider",
         [](int) -> std::vector<WatchlistItem> { throw std::runtime_error("lock poisoned"); }, normal, {}, 0},
        {"a settings provider throwing something odd", [](int) { return std::vector{on("A", "1h")}; },
         [](int) -> GlobalSettings { throw 42; }, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorRun run;
        run.watchlist = c.watchlist;
        run.settings = c.settings;
        ASSERT_TRUE(run.start_and_wait());  // never stopped: the error ended it
        std::vector<std::string> scanned;
        for (const FetchCall& call : run.market.calls) scanned.push_back(call.symbol);
        EXPECT_EQ(scanned, c.scanned);
        EXPECT_EQ(run.events().size(), c.events);
        EXPECT_EQ(run.clock->sleeps.load(), 0);
    }
}

// Throwing an int from the fetch is reported as "unknown error" in both the log line and the
// snapshot status, and B in the same cycle is still scanned normally.
TEST(MonitorScanErrors, AnyExceptionTypeIsCaughtPerEntry) {
    MonitorRun run;
    run.watchlist = [](int) { return std::vector{on("A", "1h"), on("B", "1h")}; };
    run.market.respond = [](const FetchCall& call) -> std::vector<OhlcvRow> {
        if (call.symbol == "A") throw 42;
        return candle_rows({1.0, 2.0});
    };
    ASSERT_TRUE(run.run_cycles(1));
    const auto events = run.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].text, "[ERROR] A (binance, 1h): unknown error");
    EXPECT_EQ(events[1].snap.status.toStdString(), "Error: unknown error");
    EXPECT_EQ(events[3].idx, 1);
    EXPECT_EQ(events[3].snap.status.toStdString(), "Normal");
}

// With 1h due every 5 s, each of the three cycles scans all four entries. Only binance and okx
// clients are ever made, once each, and D reuses A's binance client. Creating nosuch throws before
// any fetch, so it is retried at each of its three scans. That leaves 3 × 3 = 9 fetches.
// events()[2] is B's error line in cycle 0, after A's log line and snapshot.
TEST(MonitorExchanges, OneClientPerExchangeIdMadeOnFirstUseAndRetriedWhenItCannotBeMade) {
    MonitorRun run;
    run.watchlist = [](int) {
        return std::vector{on("A", "1h", "binance"), on("B", "1h", "nosuch"), on("C", "1h", "okx"),
                           on("D", "1h", "binance")};
    };
    run.settings = [](int) { return poll_every({{"1h", 5}}); };
    int refused = 0;
    run.market.on_make = [&refused](const std::string& id) {
        if (id == "nosuch") {
            ++refused;
            throw std::invalid_argument("exchange 'nosuch' is not supported");
        }
    };
    ASSERT_TRUE(run.run_cycles(3));
    EXPECT_EQ(run.market.made, (std::vector<std::string>{"binance", "okx"}));
    EXPECT_EQ(refused, 3);  // tried again at each scan
    EXPECT_EQ(run.market.calls.size(), 9u);
    EXPECT_EQ(run.events()[2].text, "[ERROR] B (nosuch, 1h): exchange 'nosuch' is not supported");
}

// The first entry is the default record with a price alert above 1.0. Its fetch returns rows whose
// price is 2.5, so an alert is expected before its log line. B's fetch times out, giving a second
// log line and snapshot.
TEST(MonitorDelivery, SignalsReachTheGuiThreadQueuedAndInOrder) {
    MonitorRun run;
    run.watchlist = [](int) {
        return std::vector{entry({{"price_alert_enabled", true}, {"price_max", 1.0}}), on("B", "1h")};
    };
    run.market.respond = [](const FetchCall& call) -> std::vector<OhlcvRow> {
        if (call.symbol == "B") throw std::runtime_error("timeout");
        return candle_rows({2.5, 3.0});
    };
    QSignalSpy logs(run.thread.get(), &MonitorThread::log_line);
    QSignalSpy alerts(run.thread.get(), &MonitorThread::alert_sent);
    QSignalSpy snapshots(run.thread.get(), &MonitorThread::snapshot_updated);
    ASSERT_TRUE(snapshots.isValid());

    QObject receiver;  // lives on this (the GUI) thread
    std::vector<std::string> order;
    std::vector<Snapshot> received;
    // These connections are made to receiver, which belongs to the test thread, so their slots run
    // on that thread, and only while its event loop is processed.
    QObject::connect(run.thread.get(), &MonitorThread::alert_sent, &receiver,
                     [&](const QString& m, bool, const QString&) { order.push_back("alert " + m.toStdString()); });
    QObject::connect(run.thread.get(), &MonitorThread::log_line, &receiver,
                     [&](const QString& l) { order.push_back("log " + l.toStdString().substr(0, 8)); });
    QObject::connect(run.thread.get(), &MonitorThread::snapshot_updated, &receiver, [&](int idx, const Snapshot& s) {
        // Checks that the slot runs on the receiver's thread, not on the thread that emitted the
        // signal.
        EXPECT_EQ(QThread::currentThread(), receiver.thread());
        order.push_back("snapshot " + std::to_string(idx));
        received.push_back(s);
    });

    // Stopping at the first pause step keeps the run to one cycle.
    run.clock->on_sleep = [&run](int) { run.thread->stop(); };
    run.thread->start();
    // qWaitFor processes events while polling, which is what lets the queued slots run and fill
    // received.
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }, 10000));
    ASSERT_TRUE(run.thread->wait(QDeadlineTimer(10000)));

    // Five deliveries: the alert, A's log line, A's snapshot, B's error line and B's snapshot.
    // They arrive in the order they were emitted.
    ASSERT_EQ(order.size(), 5u);
    EXPECT_TRUE(order[0].starts_with("alert \U0001F53A BTC/USDT"));
    EXPECT_EQ(order[1].substr(0, 5), "log [");
    EXPECT_EQ(order[2], "snapshot 0");
    EXPECT_EQ(order[3], "log [ERROR] ");
    EXPECT_EQ(order[4], "snapshot 1");
    EXPECT_EQ(received[0].price, 2.5);
    EXPECT_FALSE(received[0].rsi.has_value());
    EXPECT_EQ(received[0].status, "Price>MAX");
    EXPECT_EQ(received[1].status, "Error: timeout");

    EXPECT_EQ(logs.count(), 2);
    EXPECT_EQ(alerts.count(), 1);
    ASSERT_EQ(snapshots.count(), 2);
    // The spy records the index and the Snapshot as arguments of each emission. The second
    // emission is B's at index 1.
    EXPECT_EQ(snapshots.at(1).at(0).toInt(), 1);
    EXPECT_EQ(snapshots.at(1).at(1).value<Snapshot>().status, "Error: timeout");
}

// A fetch that blocks until the test lets it go, to hold a scan under way.
struct Gate {
    // entered tells the test the fetch has begun, and release holds it until the test calls
    // released.set_value(). A Gate is good for one pass, because setting entered twice throws
    // std::future_error.
    std::promise<void> entered, released;
    std::shared_future<void> release = released.get_future().share();
    std::vector<OhlcvRow> pass() {
        entered.set_value();
        release.wait();
        return candle_rows({1.0, 2.0});
    }
};

// The fetch of A is held in the gate, and the thread is stopped while it waits. The releaser frees
// the fetch only after the main thread has flagged that it is about to call wait_for_all. The idle
// thread, constructed but never started, must not keep wait_for_all from returning.
TEST(MonitorExit, WaitForAllReturnsOnlyOnceAStoppedThreadHasFinishedItsScan) {
    MonitorRun run;
    run.watchlist = [](int) { return std::vector{on("A", "1h")}; };
    Gate gate;
    auto entered = gate.entered.get_future();
    run.market.respond = [&gate](const FetchCall&) { return gate.pass(); };
    MonitorThread idle([] { return std::vector<WatchlistItem>{}; }, [] { return GlobalSettings{}; });  // never started

    run.thread->start();
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    run.thread->stop();

    std::atomic<bool> waiting{false};
    std::thread releaser([&] {
        while (!waiting) std::this_thread::yield();
        gate.released.set_value();
    });
    waiting = true;
    MonitorThread::wait_for_all();
    releaser.join();

    EXPECT_TRUE(run.thread->isFinished());
    // Two events are A's log line and snapshot, emitted after the gate opened.
    EXPECT_EQ(run.events().size(), 2u);  // the scan under way completed
}

// Each pause step sleeps 1 ms of real time, so the thread keeps cycling without ending by itself.
// wait_for_all returns within 10 s only if it stops the thread itself.
TEST(MonitorExit, WaitForAllStopsAThreadLeftRunning) {
    MonitorRun run;
    run.watchlist = [](int) { return std::vector{on("A", "1h")}; };
    run.clock->on_sleep = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    run.thread->start();
    auto done = std::async(std::launch::async, [] { MonitorThread::wait_for_all(); });
    const bool returned = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    run.thread->stop();  // so that a wait that never stops the thread still ends here
    EXPECT_TRUE(returned);
}

// Neither a thread that was never started nor one that already finished may make wait_for_all
// block.
TEST(MonitorExit, WaitForAllWithNothingRunningReturnsAtOnce) {
    MonitorThread idle([] { return std::vector<WatchlistItem>{}; }, [] { return GlobalSettings{}; });
    MonitorRun finished;
    finished.thread->stop();
    ASSERT_TRUE(finished.start_and_wait());
    auto done = std::async(std::launch::async, [] { MonitorThread::wait_for_all(); });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// The thread is held inside A's fetch when reset() destroys it, while another thread releases the
// gate. The destructor has to stop the loop and join it after A's scan completes.
TEST(MonitorExit, DestroyingARunningThreadStopsItAndWaitsForItsScan) {
    auto run = std::make_unique<MonitorRun>();
    run->watchlist = [](int) { return std::vector{on("A", "1h"), on("B", "1h")}; };
    Gate gate;
    auto entered = gate.entered.get_future();
    run->market.respond = [&gate](const FetchCall&) { return gate.pass(); };
    run->thread->start();
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(10)), std::future_status::ready);

    std::thread releaser([&] { gate.released.set_value(); });
    run->thread.reset();  // would abort the program if the thread were still running
    releaser.join();
    EXPECT_EQ(run->market.calls.size(), 1u);  // stopped: B was never scanned
}

}  // namespace
}  // namespace velquist
