// Start, Stop, the Telegram test and the monitor's signals on the real window.

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QBrush>
#include <QColor>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextDocument>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analysis/telegram.h"
#include "app/window_test_support.h"
#include "support/fake_market_client.h"
#include "support/loopback_server.h"

namespace velquist {
namespace {

using testing::BoxAnswerer;
using testing::log_lines;
using testing::wait_until;
using testing::WindowFixture;

// Regex fragment for the "[hh:mm:ss] " stamp that starts timestamped log lines; it is 11
// characters long, which is why later checks split lines with mid(11) and left(11).
const QString TIME = QStringLiteral(R"(\[\d\d:\d\d:\d\d\] )");

// anchoredPattern makes the whole line match, so a pattern covering only a prefix fails; the
// pattern is a regex, so literal parentheses and dots in expected text must be escaped, as the
// start-line checks do.
bool matches(const QString& line, const QString& pattern) {
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(line).hasMatch();
}

// Candle closes that end at `last`, long enough for every indicator.
std::vector<OhlcvRow> rows_ending_at(double last) {
    // Sixty closes cycling 100, 101, 102, 103, 104 give every indicator its history, and the two
    // candles at `last` follow, 62 rows in all.
    std::vector<double> closes;
    for (int i = 0; i < 60; ++i) closes.push_back(100 + i % 5);
    // The last closed candle carries `last`, so a closed-mode scan reports it as the price; with
    // rows_ending_at(100) the log shows price=100.
    closes.push_back(last);
    closes.push_back(last);  // the forming candle, dropped in closed mode
    return candle_rows(closes);
}

// Starts from the default record so every other member keeps its default; only symbol and
// timeframe are overwritten.
WatchlistItem entry(const char* symbol, const char* timeframe) {
    WatchlistItem item = default_watchlist_item();
    item["symbol"] = symbol;
    item["timeframe"] = timeframe;
    return item;
}

// Writes {"watchlist": ..., "global": ...} with a two-space indent; the ofstream is a temporary,
// so it is flushed and closed at the end of the statement, before a following open_window() reads
// the file.
void write_config(const QString& path, const nlohmann::ordered_json& watchlist, const nlohmann::ordered_json& global) {
    std::ofstream(path.toStdString()) << nlohmann::ordered_json{{"watchlist", watchlist}, {"global", global}}.dump(2);
}

// A market-data client whose fetch waits until the test opens the gate: a scan that is "under way".
class Gate {
public:
    // The flag is set under the mutex before notifying, so a fetch that checks the predicate
    // cannot miss the opening.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    // Atomic, because the test thread reads it without the lock while the monitor thread sets it
    // inside fetch_ohlcv.
    bool entered() const { return entered_.load(); }

    class Client : public MarketDataClient {
    public:
        explicit Client(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
        // Marks entry before blocking so the test knows the monitor thread reached the fetch; the
        // predicate wait survives spurious wakeups and an open() that came before the wait.
        // Symbol, timeframe and limit are ignored.
        std::vector<OhlcvRow> fetch_ohlcv(const std::string&, const std::string&, int) override {
            gate_->entered_ = true;
            std::unique_lock lock(gate_->mutex_);
            gate_->cv_.wait(lock, [this] { return gate_->open_; });
            return rows_ending_at(100);
        }

    private:
        // Shared ownership keeps the gate alive while a monitor thread is blocked in it, whichever
        // of the test and the client lets go last.
        std::shared_ptr<Gate> gate_;
    };

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    std::atomic<bool> entered_{false};
};

class MonitorControlTest : public ::testing::Test {
protected:
    // Each test starts with the window open on an empty watchlist and the fake exchange in place.
    void SetUp() override { open_window(); }

    // The factory hands out the same fake client for any exchange id; tests that write a config
    // call this again so a fresh window loads that file.
    void open_window() {
        fixture.open([this](const std::string&) { return exchange.share(); });
        exchange.push_rows(rows_ending_at(100));
    }

    MainWindow& window() { return *fixture.window; }

    // The answerer is live only during the handler call: each message box opened meanwhile is
    // recorded and answered with `answer`, and the recorded boxes come back in order.
    std::vector<testing::SeenBox> press(void (MainWindow::*handler)(),
                                        QMessageBox::StandardButton answer = QMessageBox::NoButton) {
        BoxAnswerer answerer(answer);
        (window().*handler)();
        return answerer.boxes();
    }

    // Text goes in untrimmed, so any trimming seen in the results is done by the window.
    void set_telegram(const char* token, const char* chat) {
        window().inp_tg_token->setText(QString::fromUtf8(token));
        window().inp_tg_chat->setText(QString::fromUtf8(chat));
    }

    // Monitoring means a thread exists, Start is disabled and Stop is enabled; stopped is the
    // exact opposite of all three.
    void expect_monitoring(bool monitoring) {
        EXPECT_EQ(window().monitor_thread != nullptr, monitoring);
        EXPECT_EQ(window().btn_start_monitor->isEnabled(), !monitoring);
        EXPECT_EQ(window().btn_stop_monitor->isEnabled(), monitoring);
    }

    // Columns used here: 0 symbol, 3 price, 4 RSI, 5 status.
    QTableWidgetItem* cell(int row, int column) { return window().table->item(row, column); }

    // Starts a monitor on one entry whose fetch waits at the returned gate; null if it never got there.
    std::shared_ptr<Gate> start_monitor_held_in_its_fetch() {
        auto gate = std::make_shared<Gate>();
        // Every client the window builds from now on blocks at this one gate, whatever exchange it
        // is for.
        window().set_exchange_factory([gate](const std::string&) { return std::make_unique<Gate::Client>(gate); });
        window().watchlist.push_back(entry("BTC/USDT", "1h"));
        window()._refresh_table();
        // Telegram is filled in so Start opens no question box.
        set_telegram("token", "42");
        window().on_start_monitor();
        // A null result means wait_until gave up before the monitor thread entered the fetch.
        return wait_until([&] { return gate->entered(); }) ? gate : nullptr;
    }

    // Declared before the fixture, so it is destroyed after it: the window's factory, which hands
    // out this client, is gone first.
    FakeMarketClient exchange;
    WindowFixture fixture;
};

TEST_F(MonitorControlTest, StartWithAnEmptyWatchlistOnlyWarns) {
    set_telegram("token", "42");
    const auto boxes = press(&MainWindow::on_start_monitor);
    ASSERT_EQ(boxes.size(), 1u);
    // One warning and nothing else: no thread, no config written and no log line.
    EXPECT_EQ(boxes[0].title, "Watchlist is empty");
    EXPECT_EQ(boxes[0].text, "Add at least 1 pair to the Watchlist first (the ➕ Add to Watchlist button).");
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    expect_monitoring(false);
    EXPECT_FALSE(QFile::exists(fixture.config_path));
    EXPECT_TRUE(log_lines(window()).isEmpty());
}

TEST_F(MonitorControlTest, MissingTelegramSettingsAskFirstAndNoKeepsTheMonitorStopped) {
    window().watchlist.push_back(entry("BTC/USDT", "1h"));
    // Each pair lacks a token, a chat or both; whitespace-only values count as missing, so the
    // window trims before checking.
    const std::pair<const char*, const char*> settings[] = {{"token", ""}, {"", "42"}, {"  ", " \t"}, {"", ""}};
    for (const auto& [token, chat] : settings) {
        SCOPED_TRACE(std::string("token '") + token + "', chat '" + chat + "'");
        set_telegram(token, chat);
        // Answering No must leave everything as before: not started, not saved, nothing logged.
        const auto boxes = press(&MainWindow::on_start_monitor, QMessageBox::No);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Telegram not configured");
        EXPECT_EQ(boxes[0].text,
                  "You haven't entered a Bot Token / Chat ID, so you will NOT receive alerts — only the log here. "
                  "Continue running the monitor anyway?");
        EXPECT_EQ(boxes[0].icon, QMessageBox::Question);
        expect_monitoring(false);
        EXPECT_FALSE(QFile::exists(fixture.config_path));
        EXPECT_TRUE(log_lines(window()).isEmpty());
    }
}

TEST_F(MonitorControlTest, YesRunsTheMonitorAndAlertsReportTheMissingSettings) {
    auto item = entry("BTC/USDT", "1h");
    item["price_alert_enabled"] = true;
    // The alert is enabled in the saved config, then the window is reopened so it loads that
    // entry.
    item["price_max"] = 50.0;  // the price, 100, is above it
    write_config(fixture.config_path, nlohmann::ordered_json::array({item}), nlohmann::ordered_json::object());
    open_window();

    const auto boxes = press(&MainWindow::on_start_monitor, QMessageBox::Yes);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Telegram not configured");
    expect_monitoring(true);
    EXPECT_TRUE(QFile::exists(fixture.config_path));

    // The status cell leaves "Not scanned yet" once the first scan has reported back.
    ASSERT_TRUE(wait_until([&] { return cell(0, 5)->text() != "Not scanned yet"; }));
    const QStringList lines = log_lines(window());
    ASSERT_GE(lines.size(), 3);
    // The lone 1h entry takes the 1h interval box's default of 90 seconds.
    EXPECT_TRUE(matches(lines[0], TIME + "▶ Started monitoring 1 pair\\(s\\) \\(1h→90s\\)\\.")) << lines[0].toStdString();
    // After the 11-character stamp: the alert text, two spaces, then the failed send with the
    // reason that no token or chat is set.
    EXPECT_EQ(lines[1].mid(11), "ALERT: 🔺 BTC/USDT (binance, 1h): price 100 HAS EXCEEDED MAX (50)  "
                                "[❌ Telegram send failed (Missing Telegram Bot Token / Chat ID)]");
    EXPECT_TRUE(matches(lines[1].left(11), TIME));
    // The third line is the scan's own report for the pair.
    EXPECT_TRUE(lines[2].contains("BTC/USDT (binance, 1h) price=100")) << lines[2].toStdString();
    EXPECT_EQ(cell(0, 3)->text(), "100");
    // A raised flag sets the status text and colours it red.
    EXPECT_EQ(cell(0, 5)->text(), "Price>MAX");
    EXPECT_EQ(cell(0, 5)->foreground().color(), QColor("red"));

    press(&MainWindow::on_stop_monitor);
    expect_monitoring(false);
    // Stopping adds a timestamped stop line as the last log line.
    EXPECT_TRUE(matches(log_lines(window()).last(), TIME + "■ Monitoring stopped\\."));
}

TEST_F(MonitorControlTest, StartLineListsTimeframesAsPlainTextWithTheirIntervals) {
    const char* timeframes[] = {"1h", "4h", "15m", "1d", "30m", "1h", "2h"};
    nlohmann::ordered_json watchlist = nlohmann::ordered_json::array();
    // Seven entries over six distinct timeframes, 1h appearing twice.
    for (const char* tf : timeframes) watchlist.push_back(entry("BTC/USDT", tf));
    // "2h" has no interval box and no default: 30 seconds.
    write_config(fixture.config_path, watchlist, {{"tg_token", "token"}, {"tg_chat_id", "42"}});
    open_window();
    // Changed after loading, so the start line shows the panel's 600 seconds for 4h, not a saved
    // value.
    window().spn_poll_by_tf.at("4h")->setValue(600);
    // Removing the file lets the next checks show that Start writes it again.
    QFile::remove(fixture.config_path);

    EXPECT_TRUE(press(&MainWindow::on_start_monitor).empty());  // Telegram is set: no question
    expect_monitoring(true);
    EXPECT_TRUE(QFile::exists(fixture.config_path));  // saved before the thread started
    const QString start_line = log_lines(window()).first();
    // Each timeframe appears once, ordered by its text ("15m" < "1d" < "1h" < "2h" < "30m" <
    // "4h"), and the count still covers all seven entries.
    EXPECT_TRUE(matches(start_line, TIME + "▶ Started monitoring 7 pair\\(s\\) "
                                           "\\(15m→30s, 1d→900s, 1h→90s, 2h→30s, 30m→60s, 4h→600s\\)\\."))
        << start_line.toStdString();

    press(&MainWindow::on_stop_monitor);
    expect_monitoring(false);
    // Stop without a monitor still logs its line.
    press(&MainWindow::on_stop_monitor);
    expect_monitoring(false);
    const QStringList lines = log_lines(window());
    EXPECT_TRUE(matches(lines.last(), TIME + "■ Monitoring stopped\\."));
    EXPECT_EQ(lines.filter("■ Monitoring stopped.").size(), 2);
}

TEST_F(MonitorControlTest, AlertLinesShowTheSendOutcome) {
    // Success is tagged "[✅ sent to Telegram]" and the detail is dropped; failure shows the detail
    // in parentheses, as the second call checks.
    window()._on_alert_sent("🔺 BTC/USDT (binance, 1h): price 2 HAS EXCEEDED MAX (1)", true, "OK");
    window()._on_alert_sent("📉 X (okx, 4h): RSI 20.00 < RSI_MIN (30.00) — possibly oversold", false, "HTTP 401: no");
    const QStringList lines = log_lines(window());
    ASSERT_EQ(lines.size(), 2);
    // escape() turns the alert text's parentheses and brackets into literals, so only the stamp
    // part is a pattern.
    EXPECT_TRUE(matches(lines[0], TIME + QRegularExpression::escape(
                                             "ALERT: 🔺 BTC/USDT (binance, 1h): price 2 HAS EXCEEDED MAX (1)  "
                                             "[✅ sent to Telegram]")));
    EXPECT_TRUE(matches(lines[1], TIME + QRegularExpression::escape(
                                             "ALERT: 📉 X (okx, 4h): RSI 20.00 < RSI_MIN (30.00) — possibly oversold  "
                                             "[❌ Telegram send failed (HTTP 401: no)]")));
}

// Error details carry answer bodies; one that looks like HTML stays one plain line of the log.
TEST_F(MonitorControlTest, LinesThatLookLikeHtmlStayOnePlainLine) {
    const std::string page = "<html><head><title>502</title></head><body><h1>502 Bad Gateway</h1><hr></body></html>";
    // Captured by reference in the factory, so the monitor must be stopped before this local goes
    // out of scope, as happens below.
    FakeMarketClient failing;
    // The fetch fails with a message that embeds a whole HTML page.
    failing.push_error("binance: HTTP 502, not JSON: " + page);
    window().set_exchange_factory([&failing](const std::string&) { return failing.share(); });
    window().watchlist.push_back(entry("BTC/USDT", "1h"));
    window()._refresh_table();
    set_telegram("token", "42");
    window().on_start_monitor();
    // An error status is shown once the failed scan has reported.
    ASSERT_TRUE(wait_until([&] { return cell(0, 5)->text().startsWith("Error"); }));
    window().on_stop_monitor();
    window()._on_alert_sent("🔺 <b>X</b> (okx, 4h): price 2 HAS EXCEEDED MAX (1)", false,
                            QString::fromStdString("HTTP 502: " + page));

    const QStringList lines = log_lines(window());
    // Four lines: start, the scan error, stop and the alert.
    ASSERT_EQ(lines.size(), 4);
    // Compared whole, with no stamp: error lines carry none, and the markup shows as literal text.
    EXPECT_EQ(lines[1], QString::fromStdString("[ERROR] BTC/USDT (binance, 1h): binance: HTTP 502, not JSON: " + page));
    EXPECT_EQ(lines[3].mid(11), QString::fromStdString("ALERT: 🔺 <b>X</b> (okx, 4h): price 2 HAS EXCEEDED MAX (1)  "
                                                       "[❌ Telegram send failed (HTTP 502: " + page + ")]"));
    // One block per line proves the HTML was not rendered; its headings and rule would add blocks.
    EXPECT_EQ(window().log_area->document()->blockCount(), 4);
}

TEST_F(MonitorControlTest, SnapshotsRewriteTheLiveCellsOfExistingRows) {
    // Two rows; only row 1 is updated, and row 0 must stay untouched.
    window().watchlist = {entry("A/USDT", "1h"), entry("B/USDT", "1h")};
    window()._refresh_table();
    struct Case {
        std::optional<double> price, rsi;
        QString status;
        QString price_text, rsi_text;
        bool red;
    };
    // Price keeps up to six significant digits (12.3456789 → "12.3457", 2.0 → "2", 0.000012345 →
    // "1.2345e-05"), RSI always two decimals, and a missing value shows "-"; only flag statuses
    // are red, not Normal, an error or "-".
    const Case cases[] = {
        {12.3456789, 56.789, "Normal", "12.3457", "56.79", false},
        {2.0, 7.0, "RSI high", "2", "7.00", true},
        {0.000012345, std::nullopt, "Price>MAX, RSI low, Volume spike", "1.2345e-05", "-", true},
        {std::nullopt, std::nullopt, "Error: HTTP 500", "-", "-", false},
        {1.0, 50.0, "-", "1", "50.00", false},
        {1.0, 50.0, "Normal", "1", "50.00", false},  // a later Normal drops the red of an earlier flag
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        window()._on_snapshot_updated(1, Snapshot{c.price, c.rsi, c.status});
        EXPECT_EQ(cell(1, 3)->text(), c.price_text);
        EXPECT_EQ(cell(1, 4)->text(), c.rsi_text);
        EXPECT_EQ(cell(1, 5)->text(), c.status);
        EXPECT_EQ(cell(1, 5)->foreground().color() == QColor("red"), c.red);
    }
    // Row 0 still shows its initial status, and row 1 keeps its symbol column.
    EXPECT_EQ(cell(0, 5)->text(), "Not scanned yet");
    EXPECT_EQ(cell(1, 0)->text(), "B/USDT");

    // A row that no longer exists.
    window()._on_snapshot_updated(2, Snapshot{1.0, 1.0, "RSI low"});
    EXPECT_EQ(window().table->rowCount(), 2);
}

TEST_F(MonitorControlTest, ProvidersHandOutCopiesOfTheCurrentPanelAndList) {
    // Taken before the edits below, yet they return the edited values, so they read the window at
    // call time.
    const WatchlistProvider watchlist = window()._watchlist_provider();
    const SettingsProvider settings = window()._settings_provider();
    window().spn_poll_by_tf.at("1h")->setValue(120);
    // Leading and trailing spaces are stripped from what the settings provider returns.
    set_telegram("  secret-token ", " 42 ");
    window().on_add_watch();

    // Each call returns a fresh value: the map holds all five interval boxes, including the edited
    // 1h.
    const GlobalSettings g = settings();
    ASSERT_TRUE(g.poll_by_tf.has_value());
    EXPECT_EQ(*g.poll_by_tf, (std::map<std::string, int>{{"15m", 30}, {"30m", 60}, {"1h", 120}, {"4h", 300}, {"1d", 900}}));
    EXPECT_EQ(g.tg_token, "secret-token");
    EXPECT_EQ(g.tg_chat_id, "42");
    EXPECT_EQ(watchlist(), window().watchlist);

    // They stay safe to call once the window is gone.
    fixture.window.reset();
    EXPECT_TRUE(watchlist().empty());
    EXPECT_TRUE(settings().tg_token.empty());
}

TEST_F(MonitorControlTest, TestTelegramShowsTheOutcomeAndSavesEitherWay) {
    test::LoopbackServer telegram;
    // Any sendMessage call under any bot path gets an ok answer.
    telegram.on_post("/bot.*/sendMessage", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"ok":true})", "application/json");
    });
    // Points Telegram calls at the loopback server; the default address is put back at the end.
    set_telegram_api_url(telegram.base_url());

    set_telegram(" 123:abc ", " 42 ");
    auto boxes = press(&MainWindow::on_test_telegram);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Telegram");
    EXPECT_EQ(boxes[0].text, "Sent successfully! Check your Telegram.");
    EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
    ASSERT_EQ(telegram.request_count(), 1u);
    const auto request = telegram.last_request();
    // The trimmed token appears in the request path, and the trimmed chat id is sent as a
    // parameter.
    EXPECT_EQ(request.path, "/bot123:abc/sendMessage");
    EXPECT_EQ(request.param("chat_id"), "42");
    EXPECT_EQ(request.param("text"), "✅ Test message from Velquist.");
    EXPECT_TRUE(QFile::exists(fixture.config_path));

    // The file is removed so the failed attempt below can show that it saves too.
    QFile::remove(fixture.config_path);
    set_telegram("", "42");
    boxes = press(&MainWindow::on_test_telegram);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Telegram");
    EXPECT_EQ(boxes[0].text, "Send failed: Missing Telegram Bot Token / Chat ID");
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    // A missing token stops the send before any request, so the count stays at one.
    EXPECT_EQ(telegram.request_count(), 1u);  // no request without a token
    EXPECT_TRUE(QFile::exists(fixture.config_path));

    set_telegram_api_url(DEFAULT_TELEGRAM_API_URL);
}

// Stop during a scan: the scan's lines still arrive, after the stop line.
TEST_F(MonitorControlTest, AScanUnderWayAtStopStillReportsAfterTheStopLine) {
    const auto gate = start_monitor_held_in_its_fetch();
    ASSERT_TRUE(gate);

    // The gate opens about 50 ms later from another thread, so Stop is entered while the fetch is
    // still blocked.
    std::thread opener([gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate->open();
    });
    window().on_stop_monitor();
    opener.join();
    expect_monitoring(false);

    // The held scan completes after Stop and still updates the row.
    ASSERT_TRUE(wait_until([&] { return cell(0, 5)->text() == "Normal"; }));
    const QStringList lines = log_lines(window());
    // Start, stop, then the scan's report, in that order.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].contains("Monitoring stopped"));
    EXPECT_TRUE(lines[2].contains("BTC/USDT (binance, 1h) price=100"));
}

// The window goes away while its monitor is inside a fetch: the thread finishes that scan on its own
// and is destroyed afterwards; nothing touches the destroyed window.
TEST_F(MonitorControlTest, AMonitorOutlivingItsWindowIsDestroyedOnceItFinishes) {
    const auto gate = start_monitor_held_in_its_fetch();
    ASSERT_TRUE(gate);

    // QPointer turns null once the thread object is destroyed, so it can be checked after the
    // window is gone.
    QPointer<MonitorThread> thread = window().monitor_thread;
    // The window goes while the thread is still blocked in the fetch.
    fixture.window.reset();
    ASSERT_FALSE(thread.isNull());
    EXPECT_TRUE(thread->isRunning());

    // Releasing the fetch lets the scan end; the thread object is then destroyed without the
    // window.
    gate->open();
    EXPECT_TRUE(wait_until([&] { return thread.isNull(); }));
}

}  // namespace
}  // namespace velquist
