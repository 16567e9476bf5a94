// The window's side of the background monitor: Telegram test, Start / Stop, and the monitor's signals.

#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <QColor>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTextDocument>
#include <QTime>

#include "analysis/number_format.h"
#include "analysis/telegram.h"
#include "app/main_window.h"

namespace velquist {

namespace {

// "[HH:MM:SS] " in local wall-clock time, taken now on the GUI thread.
QString time_prefix() {
    return QStringLiteral("[") + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ");
}

}  // namespace

// Builds the settings fresh from the widgets. poll_by_tf gets one entry per interval box and is
// set even if there are none. Token and chat ID are trimmed, so whitespace-only input counts as
// empty.
GlobalSettings MainWindow::_global_settings() const {
    GlobalSettings g;
    g.poll_by_tf.emplace();
    for (const auto& [tf, box] : spn_poll_by_tf) (*g.poll_by_tf)[tf] = box->value();
    g.tg_token = inp_tg_token->text().trimmed().toStdString();
    g.tg_chat_id = inp_tg_chat->text().trimmed().toStdString();
    return g;
}

// The constructor connects every interval box and both Telegram fields here, so monitor_settings
// follows each edit. The lock is held only for the move.
void MainWindow::_refresh_monitor_settings() {
    GlobalSettings g = _global_settings();  // widgets are read without the lock
    const std::lock_guard lock(provider_lock);
    monitor_settings = std::move(g);
}

// Sends synchronously with the current fields.
void MainWindow::on_test_telegram() {
    const GlobalSettings g = _global_settings();
    const auto [ok, detail] = send_telegram(g.tg_token, g.tg_chat_id, "✅ Test message from Velquist.");
    if (ok) {
        QMessageBox::information(this, QStringLiteral("Telegram"), QStringLiteral("Sent successfully! Check your Telegram."));
    } else {
        QMessageBox::warning(this, QStringLiteral("Telegram"),
                             QStringLiteral("Send failed: ") + QString::fromStdString(detail));
    }
    // Saves after either outcome, so the entered Telegram details are kept.
    _save_watchlist();
}

void MainWindow::on_start_monitor() {
    if (watchlist.empty()) {
        QMessageBox::warning(this, QStringLiteral("Watchlist is empty"),
                             QStringLiteral("Add at least 1 pair to the Watchlist first (the ➕ Add to Watchlist button)."));
        return;
    }
    const GlobalSettings g = _global_settings();
    if (g.tg_token.empty() || g.tg_chat_id.empty()) {
        const auto reply = QMessageBox::question(
            this, QStringLiteral("Telegram not configured"),
            QStringLiteral("You haven't entered a Bot Token / Chat ID, so you will NOT receive alerts — only the log "
                           "here. Continue running the monitor anyway?"),
            QMessageBox::Yes | QMessageBox::No);
        // Any answer but Yes cancels the start, including closing the box.
        if (reply != QMessageBox::Yes) return;
    }

    // The config is saved and the shared settings are refreshed before the thread exists, so its
    // first settings read sees the panel as it is now.
    _save_watchlist();
    _refresh_monitor_settings();

    // Start is disabled while a monitor runs; should one still be held, it is retired, not leaked.
    if (monitor_thread != nullptr) {
        monitor_thread->stop();
        _retire_monitor(std::exchange(monitor_thread, nullptr));
    }
    // The providers make the thread read copies under provider_lock instead of touching the
    // window's fields. The factory and clock are taken now, so later setters only affect monitors
    // started after them.
    monitor_thread = new MonitorThread(_watchlist_provider(), _settings_provider(), exchange_factory, monitor_clock);
    // These signals are emitted from the monitor's thread. With Qt's automatic connection type
    // they are queued, so the slots run on the GUI thread.
    connect(monitor_thread, &MonitorThread::log_line, this, &MainWindow::_append_log);
    connect(monitor_thread, &MonitorThread::alert_sent, this, &MainWindow::_on_alert_sent);
    connect(monitor_thread, &MonitorThread::snapshot_updated, this, &MainWindow::_on_snapshot_updated);
    monitor_thread->start();

    btn_start_monitor->setEnabled(false);
    btn_stop_monitor->setEnabled(true);

    // Plain text order by character code, not by duration: 15m, 1d, 1h, 30m, 4h.
    std::set<std::string> timeframes;
    // A set drops duplicates and sorts. Entries with no timeframe, or a non-string one, are left
    // out of the summary.
    for (const auto& entry : watchlist) {
        const auto it = entry.find("timeframe");
        if (it != entry.end() && it->is_string()) timeframes.insert(it->get<std::string>());
    }
    QStringList pieces;
    for (const auto& tf : timeframes) {
        pieces << QString::fromStdString(tf) + QStringLiteral("→") + QString::number(g.poll_seconds(tf)) +
                      QStringLiteral("s");
    }
    // For example: "[09:05:00] ▶ Started monitoring 3 pair(s) (1h→60s, 4h→300s)."
    _append_log(time_prefix() + QStringLiteral("▶ Started monitoring ") + QString::number(watchlist.size()) +
                     QStringLiteral(" pair(s) (") + pieces.join(QStringLiteral(", ")) + QStringLiteral(")."));
}

void MainWindow::on_stop_monitor() {
    if (monitor_thread != nullptr) {
        monitor_thread->stop();
        // Retired whether or not it finished within the wait; _retire_monitor deletes it now or
        // once it ends.
        monitor_thread->wait(3000);  // a scan under way may outlast this; the thread then ends on its own
        _retire_monitor(std::exchange(monitor_thread, nullptr));
    }
    btn_start_monitor->setEnabled(true);
    btn_stop_monitor->setEnabled(false);
    _append_log(time_prefix() + QStringLiteral("■ Monitoring stopped."));
}

void MainWindow::_on_alert_sent(const QString& message, bool ok, const QString& detail) {
    const QString outcome = ok ? QStringLiteral("✅ sent to Telegram")
                               : QStringLiteral("❌ Telegram send failed (") + detail + QStringLiteral(")");
    _append_log(time_prefix() + QStringLiteral("ALERT: ") + message + QStringLiteral("  [") + outcome +
                     QStringLiteral("]"));
}

void MainWindow::_on_snapshot_updated(int idx, const Snapshot& data) {
    // idx is used directly as a row number, so table rows must stay in watchlist order.
    if (idx < 0 || idx >= table->rowCount()) return;  // the entry's row is gone
    // Columns 3, 4 and 5 hold price, RSI and status, and a missing value shows as "-".
    table->setItem(idx, 3, new QTableWidgetItem(data.price ? QString::fromStdString(format_g6(*data.price))
                                                           : QStringLiteral("-")));
    table->setItem(idx, 4, new QTableWidgetItem(data.rsi ? QString::fromStdString(format_fixed(*data.rsi, 2))
                                                         : QStringLiteral("-")));
    const QString text = data.status.isNull() ? QStringLiteral("-") : data.status;
    auto* status = new QTableWidgetItem(text);
    // Any status except "Normal", "-" or one starting with "Error" is shown in red, so error
    // statuses keep the default colour.
    if (text != QLatin1String("Normal") && text != QLatin1String("-") && !text.startsWith(QLatin1String("Error")))
        status->setForeground(QColor(QStringLiteral("red")));
    table->setItem(idx, 5, status);
}

}  // namespace velquist
