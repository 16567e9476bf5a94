#include "app/main_window.h"

#include <algorithm>
#include <utility>

#include <QCloseEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextCursor>
#include <QTextEdit>

#include "views/app_icon.h"

namespace velquist {

// Shared by the window and the providers it hands out, so a monitor that outlives the window never
// reaches into freed memory: once the window is gone the providers find no window here.
struct MainWindow::ProviderLink {
    std::mutex mutex;
    MainWindow* window = nullptr;
};

namespace {

// Deletes the thread once it has finished, whenever that is; safe to call more than once.
void delete_when_finished(MonitorThread* thread) {
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (thread->isFinished()) thread->deleteLater();  // it may have finished before the connection
}

}  // namespace

MainWindow::MainWindow(QString config_file)
    : QMainWindow(nullptr),
      exchange_factory([](const std::string& exchange_id) { return make_exchange(exchange_id); }),
      config_file_(std::move(config_file)),
      provider_link_(std::make_shared<ProviderLink>()) {
    provider_link_->window = this;

    setWindowTitle(APP_TITLE);
    setWindowIcon(_app_icon());
    resize(1080, 900);
    // monitor_thread, watchlist, current_watch_index and provider_lock start empty (see their declarations).

    _build_ui();

    _refresh_monitor_settings();
    for (const auto& [tf, box] : spn_poll_by_tf)
        connect(box, &QSpinBox::valueChanged, this, &MainWindow::_refresh_monitor_settings);
    connect(inp_tg_token, &QLineEdit::textChanged, this, &MainWindow::_refresh_monitor_settings);
    connect(inp_tg_chat, &QLineEdit::textChanged, this, &MainWindow::_refresh_monitor_settings);

    _load_watchlist();
    _refresh_table();
}

MainWindow::~MainWindow() {
    {
        const std::lock_guard lock(provider_link_->mutex);
        provider_link_->window = nullptr;
    }
    // A QThread destroyed while it runs takes the process down: running monitors delete themselves later.
    if (monitor_thread != nullptr) forgotten_monitors.emplace_back(std::exchange(monitor_thread, nullptr));
    for (const auto& thread : std::exchange(forgotten_monitors, {})) {
        if (thread.isNull()) continue;
        if (thread->isRunning()) {
            thread->stop();
            delete_when_finished(thread);
        } else {
            thread->wait();
            delete thread.data();  // finished: no need to wait for the event loop to get to it
        }
    }
}

void MainWindow::set_exchange_factory(ExchangeFactory factory) { exchange_factory = std::move(factory); }

void MainWindow::set_monitor_clock(std::shared_ptr<MonitorClock> clock) { monitor_clock = std::move(clock); }

WatchlistProvider MainWindow::_watchlist_provider() {
    return [link = provider_link_]() -> std::vector<WatchlistItem> {
        const std::lock_guard link_lock(link->mutex);
        if (link->window == nullptr) return {};
        const std::lock_guard lock(link->window->provider_lock);
        return link->window->watchlist;
    };
}

SettingsProvider MainWindow::_settings_provider() {
    return [link = provider_link_]() -> GlobalSettings {
        const std::lock_guard link_lock(link->mutex);
        if (link->window == nullptr) return {};
        const std::lock_guard lock(link->window->provider_lock);
        return link->window->monitor_settings;
    };
}

void MainWindow::_retire_monitor(MonitorThread* thread) {
    if (thread == nullptr) return;
    if (!thread->isRunning()) {  // finished, or never started
        thread->wait();
        delete thread;
        return;
    }
    forgotten_monitors.erase(std::remove_if(forgotten_monitors.begin(), forgotten_monitors.end(),
                                            [](const QPointer<MonitorThread>& t) { return t.isNull(); }),
                             forgotten_monitors.end());
    forgotten_monitors.emplace_back(thread);
    delete_when_finished(thread);
}

// Not QTextEdit::append, which renders a line that looks like HTML as rich text: error details carry
// answer bodies, and a proxy's 502 page would become a heading and a rule.
void MainWindow::_append_log(const QString& line) {
    QScrollBar* bar = log_area->verticalScrollBar();
    const bool at_bottom = bar->value() >= bar->maximum();
    QTextCursor cursor(log_area->document());
    cursor.movePosition(QTextCursor::End);
    if (!log_area->document()->isEmpty()) cursor.insertBlock();
    cursor.insertText(line);
    if (at_bottom) bar->setValue(bar->maximum());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (monitor_thread != nullptr) {
        monitor_thread->stop();
        monitor_thread->wait(2000);  // a scan under way may outlast this; the thread is kept, not destroyed
    }
    _save_watchlist();
    event->accept();
}

}  // namespace velquist
