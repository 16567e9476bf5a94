/*
 * Tests how MainWindow is built, how its settings follow the panel, saving on close, and how long
 * its monitor threads live. Gate and BlockingClient hold a MonitorThread inside its first fetch,
 * so a test can close or destroy the window while a scan is running and then let the scan go. The
 * test and each client share the gate through a shared_ptr. QPointer watches the thread objects,
 * so a test can see the moment Qt deletes them.
 */
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>

#include <gtest/gtest.h>

#include "app/main_window.h"

namespace velquist {
namespace {

using namespace std::chrono_literals;

// Checked at compile time because every test here builds the window with an explicit config path,
// so nothing else would exercise the no-argument constructor.
static_assert(std::is_default_constructible_v<MainWindow>);

// A market-data client whose fetch blocks until the test lets it go, so a monitor can be held
// inside its scan for as long as a test needs.
struct Gate {
    // Guards both flags; the one condition variable carries both directions: the client announces
    // entry and the test announces release.
    std::mutex mutex;
    std::condition_variable changed;
    // Set by the client once the monitor's fetch has begun.
    bool entered = false;
    // Set only by release(); the blocked fetch waits on it.
    bool released = false;

    void release() {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    bool wait_entered() {
        std::unique_lock lock(mutex);
        // The 10 s bound makes the call return false instead of hanging when the monitor never
        // reaches its fetch.
        return changed.wait_for(lock, 10s, [&] { return entered; });
    }
};

class BlockingClient : public MarketDataClient {
public:
    explicit BlockingClient(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    // The wait gives up the mutex while blocked, so release() can take it; once released the fetch
    // throws rather than returning rows, so the scan always ends on its failure path.
    std::vector<OhlcvRow> fetch_ohlcv(const std::string&, const std::string&, int) override {
        std::unique_lock lock(gate_->mutex);
        gate_->entered = true;
        gate_->changed.notify_all();
        gate_->changed.wait(lock, [&] { return gate_->released; });
        throw std::runtime_error("exchange unreachable");
    }

private:
    // Shared so the gate outlives whichever client the monitor owns, even after the window that
    // started it is gone.
    std::shared_ptr<Gate> gate_;
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The path lies inside a fresh temporary directory, so each test starts with no config
        // file and leaves none behind.
        path = dir.filePath(QStringLiteral("watchlist_config.json"));
    }

    QByteArray read_file() const {
        QFile file(path);
        // A missing or unreadable file reads as an empty array, which the save checks treat as
        // "not written".
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A monitor over one entry, held inside its first fetch.
    MonitorThread* start_blocked_monitor(MainWindow& window) {
        // One default entry gives the scan a pair to fetch, so it reaches BlockingClient.
        window.watchlist = {default_watchlist_item()};
        // Each client the monitor makes gets its own copy of the shared gate.
        auto* thread = new MonitorThread(window._watchlist_provider(), window._settings_provider(),
                                         [gate = gate](const std::string&) { return std::make_unique<BlockingClient>(gate); });
        thread->start();
        // Returns only once the thread is inside its fetch, so callers know the scan is in
        // progress.
        EXPECT_TRUE(gate->wait_entered());
        return thread;
    }

    QTemporaryDir dir;
    QString path;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

TEST_F(MainWindowTest, StartsAsATitledTopLevelWindowWithNothingSelected) {
    MainWindow window(path);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Velquist"));
    EXPECT_EQ(window.size(), QSize(1080, 900));
    EXPECT_EQ(window.minimumSize(), QSize(0, 0));
    EXPECT_EQ(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_EQ(window.parent(), nullptr);
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_EQ(window.monitor_thread, nullptr);
    EXPECT_TRUE(window.watchlist.empty());
    EXPECT_FALSE(window.current_watch_index.has_value());
    EXPECT_NE(window.centralWidget(), nullptr);
    EXPECT_EQ(window.table->rowCount(), 0);
    EXPECT_TRUE(window.log_area->toPlainText().isEmpty());
    EXPECT_EQ(window.config_file(), path);
    EXPECT_FALSE(QFile::exists(path));  // reading never creates the file
}

TEST_F(MainWindowTest, MonitorSettingsFollowThePanelFromTheStart) {
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The token carries spaces on purpose; the window trims them, giving "tok".
        file.write(R"({"global": {"poll_by_tf": {"1h": 120}, "tg_token": " tok ", "tg_chat_id": "42"}})");
    }
    MainWindow window(path);
    // What the file set reached the settings the monitor copies...
    ASSERT_TRUE(window.monitor_settings.poll_by_tf.has_value());
    EXPECT_EQ(window.monitor_settings.poll_by_tf->at("1h"), 120);
    EXPECT_EQ(window.monitor_settings.tg_token, "tok");
    EXPECT_EQ(window.monitor_settings.tg_chat_id, "42");
    // ...and so does every later change of an interval, the token or the chat id.
    window.spn_poll_by_tf.at("1d")->setValue(1234);
    window.inp_tg_token->setText(QStringLiteral("new"));
    // Clearing the field must reach the settings as an empty chat id, not the old "42".
    window.inp_tg_chat->clear();
    // Calling the provider reads the settings as they stand now, after the panel edits above.
    const GlobalSettings copied = window._settings_provider()();
    EXPECT_EQ(copied.poll_by_tf->at("1d"), 1234);
    EXPECT_EQ(copied.tg_token, "new");
    EXPECT_EQ(copied.tg_chat_id, "");
}

TEST(ConfigFilePath, LiesBesideTheExecutableWhateverTheWorkingDirectory) {
    const QString expected = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("watchlist_config.json"));
    EXPECT_EQ(CONFIG_FILE(), expected);
    QTemporaryDir elsewhere;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    EXPECT_EQ(CONFIG_FILE(), expected);
    QDir::setCurrent(previous);
}

TEST_F(MainWindowTest, ClosingSavesAndIsAccepted) {
    MainWindow window(path);
    window.show();
    // The surrounding spaces are trimmed on save, giving "-100200" in the file.
    window.inp_tg_chat->setText(QStringLiteral("  -100200 "));
    window.spn_poll_by_tf.at("4h")->setValue(301);
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    const auto saved = nlohmann::ordered_json::parse(read_file().toStdString());
    EXPECT_EQ(saved["global"]["tg_chat_id"], "-100200");
    EXPECT_EQ(saved["global"]["poll_by_tf"]["4h"], 301);
}

TEST_F(MainWindowTest, ClosingEvenWhenTheFileCannotBeWritten) {
    // A directory named like the config file makes the write fail; the close must still be
    // accepted and the failure logged.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("watchlist_config.json")));
    MainWindow window(path);
    window.show();
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(window.log_area->toPlainText().contains(QStringLiteral("[ERROR] Could not save ")));
}

TEST_F(MainWindowTest, ClosingStopsTheMonitorAndWaitsForItToEnd) {
    MainWindow window(path);
    window.monitor_thread = start_blocked_monitor(window);
    // The scan ends a moment after the close began: the wait returns early, long before its 2 s.
    std::thread releaser([gate = gate] {
        std::this_thread::sleep_for(50ms);
        gate->release();
    });
    const auto before = std::chrono::steady_clock::now();
    window.show();
    EXPECT_TRUE(window.close());
    releaser.join();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1900ms);
    ASSERT_NE(window.monitor_thread, nullptr);  // closing keeps the thread
    EXPECT_TRUE(window.monitor_thread->isFinished());
    // The file is written even though a monitor was running at close time.
    EXPECT_FALSE(read_file().isEmpty());
}

TEST_F(MainWindowTest, AMonitorStillInItsScanOutlivesTheWindowSafely) {
    auto window = std::make_unique<MainWindow>(path);
    // The QPointer turns null when Qt deletes the thread object, so the test can watch for that
    // after the window is gone.
    QPointer<MonitorThread> thread = start_blocked_monitor(*window);
    window->monitor_thread = thread;
    // The providers are copied out before the window dies; afterwards they must answer with an
    // empty list and an unset poll map rather than touch freed memory.
    const WatchlistProvider watchlist_provider = window->_watchlist_provider();
    const SettingsProvider settings_provider = window->_settings_provider();
    EXPECT_EQ(watchlist_provider().size(), 1u);

    window.reset();  // must neither destroy the running thread nor leave the providers dangling
    ASSERT_FALSE(thread.isNull());
    EXPECT_TRUE(thread->isRunning());
    EXPECT_TRUE(watchlist_provider().empty());
    EXPECT_FALSE(settings_provider().poll_by_tf.has_value());

    gate->release();
    // The wait is bounded at 10000 ms so a stuck thread fails the test instead of hanging it.
    ASSERT_TRUE(thread->wait(10000));
    QCoreApplication::processEvents();  // the queued `finished`, which asks for the deletion
    // processEvents alone does not run deferred deletions posted at this loop level; sending them
    // explicitly runs the deleteLater.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(thread.isNull());  // deleted once finished
}

TEST_F(MainWindowTest, RetiredMonitorsAreDeletedOnceFinished) {
    MainWindow window(path);
    // Never started, so there is nothing to wait for and retiring it deletes it at once.
    QPointer<MonitorThread> idle = new MonitorThread(window._watchlist_provider(), window._settings_provider());
    window._retire_monitor(idle);  // never started: deleted at once
    EXPECT_TRUE(idle.isNull());

    QPointer<MonitorThread> busy = start_blocked_monitor(window);
    // Stopped but still blocked in its fetch, so retiring it must park it in forgotten_monitors
    // instead of deleting a running thread.
    busy->stop();
    window._retire_monitor(busy);
    ASSERT_EQ(window.forgotten_monitors.size(), 1u);
    EXPECT_EQ(window.forgotten_monitors[0], busy);
    gate->release();
    ASSERT_TRUE(busy->wait(10000));
    QCoreApplication::processEvents();  // the queued `finished`, which asks for the deletion
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(busy.isNull());
    // The list keeps its entry; only the QPointer inside it has gone null.
    EXPECT_TRUE(window.forgotten_monitors[0].isNull());
}

TEST_F(MainWindowTest, ProvidersHandOutCopies) {
    MainWindow window(path);
    window.watchlist = {default_watchlist_item()};
    window.monitor_settings.tg_token = "tok";
    window.monitor_settings.poll_by_tf = std::map<std::string, int>{{"1h", 90}};
    auto list = window._watchlist_provider()();
    auto settings = window._settings_provider()();
    // Both edits change copies only; the window's own watchlist and poll map keep their values.
    list[0]["symbol"] = "CHANGED";
    (*settings.poll_by_tf)["1h"] = 5;
    EXPECT_EQ(window.watchlist[0]["symbol"], "BTC/USDT");
    EXPECT_EQ(window.monitor_settings.poll_by_tf->at("1h"), 90);
    EXPECT_EQ(settings.tg_token, "tok");
}

}  // namespace
}  // namespace velquist
