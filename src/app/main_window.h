#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>

#include "analysis/global_settings.h"
#include "analysis/monitor_thread.h"
#include "analysis/watchlist_item.h"
#include "app/app_constants.h"
#include "views/candlestick_chart_widget.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTextEdit;

namespace velquist {

// The one top-level window: the settings panel, GET INFO, the watchlist and the monitor controls.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // `config_file` is where the watchlist and monitor settings live; tests give their own.
    explicit MainWindow(QString config_file = CONFIG_FILE());
    ~MainWindow() override;

    // Makes the market-data clients of GET INFO and of every monitor started afterwards.
    void set_exchange_factory(ExchangeFactory factory);
    // Clock handed to every monitor started afterwards (null: the monitor's real clock).
    void set_monitor_clock(std::shared_ptr<MonitorClock> clock);

    const QString& config_file() const { return config_file_; }

    // ---- Fields, in the order they are first set ----

    // The monitor started last and not yet forgotten by Stop. Owned here, never parented to the
    // window (a QThread must not be destroyed while it runs).
    MonitorThread* monitor_thread = nullptr;
    std::vector<WatchlistItem> watchlist;
    std::optional<int> current_watch_index;
    // Guards `watchlist` (which entries, in which order) and `monitor_settings` against the providers.
    std::mutex provider_lock;

    QComboBox* cmb_exchange = nullptr;
    QLineEdit* inp_symbol = nullptr;
    QComboBox* cmb_tf = nullptr;
    QComboBox* cmb_candle_mode = nullptr;
    QCheckBox* chk_price_alert = nullptr;
    QDoubleSpinBox* spn_price_max = nullptr;
    QDoubleSpinBox* spn_price_min = nullptr;
    QCheckBox* chk_rsi = nullptr;
    QSpinBox* spn_rsi_period = nullptr;
    QCheckBox* chk_rsi_alert = nullptr;
    QDoubleSpinBox* spn_rsi_max = nullptr;
    QDoubleSpinBox* spn_rsi_min = nullptr;
    QCheckBox* chk_ma = nullptr;
    QSpinBox* spn_ma_period = nullptr;
    QCheckBox* chk_ma_cross = nullptr;
    QCheckBox* chk_macd = nullptr;
    QSpinBox* spn_macd_fast = nullptr;
    QSpinBox* spn_macd_slow = nullptr;
    QSpinBox* spn_macd_signal = nullptr;
    QCheckBox* chk_macd_cross = nullptr;
    QCheckBox* chk_bb = nullptr;
    QSpinBox* spn_bb_period = nullptr;
    QDoubleSpinBox* spn_bb_std = nullptr;
    QCheckBox* chk_bb_touch = nullptr;
    QCheckBox* chk_vol = nullptr;
    QSpinBox* spn_vol_period = nullptr;
    QCheckBox* chk_vol_alert = nullptr;
    QDoubleSpinBox* spn_vol_ratio = nullptr;
    QPushButton* btn_get_info = nullptr;
    QPushButton* btn_add_watch = nullptr;
    QPushButton* btn_save_watch = nullptr;
    QPushButton* btn_remove_watch = nullptr;
    QPushButton* btn_explain = nullptr;
    QLabel* lbl_editing = nullptr;
    CandlestickChartWidget* chart_widget = nullptr;
    QTextEdit* result_area = nullptr;
    // Timeframe -> scan-interval box, in the order of WATCHLIST_TIMEFRAMES (insertion order kept).
    nlohmann::ordered_map<std::string, QSpinBox*> spn_poll_by_tf;
    QLineEdit* inp_tg_token = nullptr;
    QLineEdit* inp_tg_chat = nullptr;
    QPushButton* btn_test_tg = nullptr;
    QPushButton* btn_start_monitor = nullptr;
    QPushButton* btn_stop_monitor = nullptr;
    QTabWidget* tabs = nullptr;
    QTableWidget* table = nullptr;
    QTextEdit* log_area = nullptr;

    // What the settings provider copies; always equal to _global_settings() of the panel.
    GlobalSettings monitor_settings;

    // Monitors that Stop forgot while they still ran. Each deletes itself on `finished`; the
    // QPointer clears once it has.
    std::vector<QPointer<MonitorThread>> forgotten_monitors;

    // ---- Operations, in source order ----

    void _build_ui();
    WatchlistItem _panel_to_item() const;
    // Throws MissingKeyError at the first required member the item lacks (earlier widgets stay set).
    void _load_item_to_panel(const WatchlistItem& item);
    void _load_watchlist();
    void _save_watchlist();
    void _refresh_table();
    void on_get_info();
    bool _reject_if_view_only_timeframe(const WatchlistItem& item);
    void on_add_watch();
    void on_save_watch();
    void on_remove_watch();
    void on_table_row_clicked(int row, int column);
    void _set_editing_label();
    void on_explain();
    void on_test_telegram();
    GlobalSettings _global_settings() const;
    void _refresh_monitor_settings();
    void on_start_monitor();
    void on_stop_monitor();
    void _on_alert_sent(const QString& message, bool ok, const QString& detail);
    void _on_snapshot_updated(int idx, const velquist::Snapshot& data);

    // The two providers for a MonitorThread. They copy under `provider_lock` and stay safe to
    // call after the window is gone (they then give an empty list and default settings).
    WatchlistProvider _watchlist_provider();
    SettingsProvider _settings_provider();
    // Hands a monitor that is no longer `monitor_thread` over to self-deletion: deleted at once when
    // it has finished, else kept in `forgotten_monitors` and deleted on `finished`.
    void _retire_monitor(MonitorThread* thread);
    // Appends one line to the Monitor Log as its own paragraph, always as plain text.
    void _append_log(const QString& line);

    ExchangeFactory exchange_factory;
    std::shared_ptr<MonitorClock> monitor_clock;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct ProviderLink;

    QString config_file_;
    // Set after a read failure: the unreadable file is kept aside before the next save replaces it.
    bool keep_unreadable_config_ = false;
    std::shared_ptr<ProviderLink> provider_link_;
};

}  // namespace velquist
