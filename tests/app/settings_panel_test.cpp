/*
 * Checks the settings panel of a freshly built MainWindow: widgets found by object name, their
 * ranges, texts, tooltips and layout, and the two conversions between a WatchlistItem record and
 * the panel, _load_item_to_panel and _panel_to_item. Each test builds its own window on a config
 * path inside a temporary directory, so nothing is shared between tests. Records are compared
 * through their written JSON text, so key order and number kinds decide equality, and the load
 * tests also show how out-of-range, missing or wrongly typed members are handled.
 */
#include <memory>
#include <string>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>

#include <gtest/gtest.h>

#include "app/config_file.h"
#include "app/main_window.h"

namespace velquist {
namespace {

using nlohmann::ordered_json;

// Records compared through their written form, so order and kinds count (0 and 0.0 differ).
std::string as_written(const WatchlistItem& item) { return write_config_json(item); }

// One window per test, built on a config path in a fresh temporary directory.
class SettingsPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed directory aborts SetUp, so no window is built and tests never touch a null
        // pointer.
        ASSERT_TRUE(dir.isValid());
        window = std::make_unique<MainWindow>(dir.filePath(QStringLiteral("watchlist_config.json")));
    }

    template <typename Widget>
    Widget* find(const char* name) const {
        // The lookup is by object name, so renaming a widget's object name breaks it even when the
        // member still exists.
        auto* widget = window->findChild<Widget*>(QString::fromLatin1(name));
        // A missing widget is reported under its name but null is still returned; callers that
        // dereference it ASSERT first.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

// A record with every member away from its initial value, and within range.
WatchlistItem unusual_item() {
    // Values sit at or near the box bounds: rsi_period and bb_std at the lowest, ma_period at the
    // highest, macd_slow one below it, vol_ratio_pct just under 5000 and price_min at the smallest
    // six-decimal step.
    WatchlistItem item = WatchlistItem::object();
    item["exchange_id"] = "gateio";
    item["symbol"] = "eth/usdt:usdt";  // loaded as stored
    item["timeframe"] = "4h";
    item["candle_mode"] = "open";
    item["price_alert_enabled"] = true;
    item["price_max"] = 123456.654321;
    item["price_min"] = 0.000001;
    item["rsi_enabled"] = false;
    item["rsi_period"] = 2;
    item["rsi_alert_enabled"] = true;
    item["rsi_max"] = 81.25;
    item["rsi_min"] = 12.5;
    item["ma_enabled"] = false;
    item["ma_period"] = 400;
    item["ma_cross_alert"] = true;
    item["macd_enabled"] = false;
    item["macd_fast"] = 1;
    item["macd_slow"] = 399;
    item["macd_signal"] = 200;
    item["macd_cross_alert"] = true;
    item["bb_enabled"] = false;
    item["bb_period"] = 33;
    item["bb_std"] = 0.5;
    item["bb_touch_alert"] = true;
    item["vol_enabled"] = false;
    item["vol_avg_period"] = 2;
    item["vol_alert_enabled"] = true;
    item["vol_ratio_pct"] = 4999.99;
    return item;
}

TEST_F(SettingsPanelTest, InitialPanelReadsAsTheDefaultRecord) {
    // Reading an untouched panel yields exactly the default record, key order and number kinds
    // included.
    EXPECT_EQ(as_written(window->_panel_to_item()), as_written(default_watchlist_item()));
    EXPECT_EQ(window->cmb_candle_mode->currentText(), QStringLiteral("Closed candle (confirmed)"));
}

TEST_F(SettingsPanelTest, EveryFieldIsFoundByItsNameAndTheIntervalBoxesByTimeframe) {
    EXPECT_EQ(find<QComboBox>("cmb_exchange"), window->cmb_exchange);
    EXPECT_EQ(find<QLineEdit>("inp_symbol"), window->inp_symbol);
    EXPECT_EQ(find<QDoubleSpinBox>("spn_bb_std"), window->spn_bb_std);
    EXPECT_EQ(find<QPushButton>("btn_stop_monitor"), window->btn_stop_monitor);
    EXPECT_EQ(find<QLabel>("lbl_editing"), window->lbl_editing);
    EXPECT_EQ(find<CandlestickChartWidget>("chart_widget"), window->chart_widget);
    EXPECT_EQ(find<QTabWidget>("tabs"), window->tabs);
    EXPECT_EQ(find<QTableWidget>("table"), window->table);
    EXPECT_EQ(find<QTextEdit>("log_area"), window->log_area);
    // Five interval boxes, one per timeframe that can be watched.
    ASSERT_EQ(window->spn_poll_by_tf.size(), 5u);
    const char* order[] = {"15m", "30m", "1h", "4h", "1d"};
    int i = 0;
    // Iteration must follow 15m, 30m, 1h, 4h, 1d; sorted keys would give "15m", "1d", "1h", "30m",
    // "4h", so the container keeps insertion order.
    for (const auto& [tf, box] : window->spn_poll_by_tf) {
        EXPECT_EQ(tf, order[i++]);
        // Each interval box is named "spn_poll_by_tf_" plus its timeframe.
        EXPECT_EQ(find<QSpinBox>(("spn_poll_by_tf_" + tf).c_str()), box);
    }
}

// Expected range, initial value and maximum width of an integer box; QWIDGETSIZE_MAX means its
// width is not capped.
struct IntBox {
    const char* name;
    int lowest, highest, value, max_width;
};

// Expected setup of a decimal box; `shown` is the displayed text, with decimals and suffix
// applied.
struct RealBox {
    const char* name;
    double lowest, highest, value, step;
    int decimals;
    const char* suffix;
    int max_width;
    const char* shown;
};

TEST_F(SettingsPanelTest, SpinBoxesHaveTheirRangesStepsAndWidths) {
    const IntBox ints[] = {
        {"spn_rsi_period", 2, 200, 14, 90},   {"spn_ma_period", 2, 400, 20, 90},
        {"spn_macd_fast", 1, 200, 12, 70},    {"spn_macd_slow", 2, 400, 26, 70},
        {"spn_macd_signal", 1, 200, 9, 70},   {"spn_bb_period", 2, 400, 20, 90},
        {"spn_vol_period", 2, 400, 20, 90},   {"spn_poll_by_tf_15m", 5, 86400, 30, QWIDGETSIZE_MAX},
        {"spn_poll_by_tf_30m", 5, 86400, 60, QWIDGETSIZE_MAX}, {"spn_poll_by_tf_1h", 5, 86400, 90, QWIDGETSIZE_MAX},
        {"spn_poll_by_tf_4h", 5, 86400, 300, QWIDGETSIZE_MAX}, {"spn_poll_by_tf_1d", 5, 86400, 900, QWIDGETSIZE_MAX},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(c.name);
        auto* box = find<QSpinBox>(c.name);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->minimum(), c.lowest);
        EXPECT_EQ(box->maximum(), c.highest);
        EXPECT_EQ(box->value(), c.value);
        EXPECT_EQ(box->singleStep(), 1);
        EXPECT_EQ(box->maximumWidth(), c.max_width);
        // Values outside the range are clamped to the nearer bound rather than rejected.
        box->setValue(c.lowest - 1);
        EXPECT_EQ(box->value(), c.lowest);
        box->setValue(c.highest + 1);
        EXPECT_EQ(box->value(), c.highest);
    }
    const RealBox reals[] = {
        {"spn_price_max", 0, 1e12, 0, 1.0, 6, "", 120, "0.000000"},
        {"spn_price_min", 0, 1e12, 0, 1.0, 6, "", 120, "0.000000"},
        {"spn_rsi_max", 0, 100, 70, 1.0, 2, "", 90, "70.00"},
        {"spn_rsi_min", 0, 100, 30, 1.0, 2, "", 90, "30.00"},
        {"spn_bb_std", 0.5, 5.0, 2.0, 0.1, 2, "", 90, "2.00"},
        {"spn_vol_ratio", 10, 5000, 150, 1.0, 2, " %", 110, "150.00 %"},
    };
    for (const auto& c : reals) {
        SCOPED_TRACE(c.name);
        auto* box = find<QDoubleSpinBox>(c.name);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->minimum(), c.lowest);
        EXPECT_EQ(box->maximum(), c.highest);
        EXPECT_EQ(box->value(), c.value);
        EXPECT_DOUBLE_EQ(box->singleStep(), c.step);
        EXPECT_EQ(box->decimals(), c.decimals);
        EXPECT_EQ(box->suffix(), QString::fromUtf8(c.suffix));
        EXPECT_EQ(box->maximumWidth(), c.max_width);
        // Displayed text applies decimals and suffix: 150 with two decimals and " %" reads "150.00
        // %".
        EXPECT_EQ(box->text(), QString::fromUtf8(c.shown));
    }
}

TEST_F(SettingsPanelTest, MultiplierStepsByATenthWithinItsRange) {
    auto* box = window->spn_bb_std;
    // 4.95 plus a 0.1 step is 5.05, clamped to the 5.0 maximum.
    box->setValue(4.95);
    box->stepUp();
    EXPECT_DOUBLE_EQ(box->value(), 5.0);
    // 0.6 steps down to 0.5, and the second step stays at the 0.5 minimum.
    box->setValue(0.6);
    box->stepDown();
    box->stepDown();
    EXPECT_DOUBLE_EQ(box->value(), 0.5);
}

TEST_F(SettingsPanelTest, CombosCheckBoxesAndTexts) {
    QStringList exchanges, timeframes;
    for (int i = 0; i < window->cmb_exchange->count(); ++i) exchanges << window->cmb_exchange->itemText(i);
    for (int i = 0; i < window->cmb_tf->count(); ++i) timeframes << window->cmb_tf->itemText(i);
    // Exact order of both combos; 1m and 5m are in the timeframe combo though they cannot be
    // watched.
    EXPECT_EQ(exchanges, (QStringList{"binance", "binanceusdm", "bybit", "okx", "kucoin", "gateio"}));
    EXPECT_EQ(timeframes, (QStringList{"1m", "5m", "15m", "30m", "1h", "4h", "1d"}));
    EXPECT_EQ(window->cmb_exchange->currentIndex(), 0);
    EXPECT_EQ(window->cmb_tf->currentText(), QStringLiteral("1h"));
    ASSERT_EQ(window->cmb_candle_mode->count(), 2);
    EXPECT_EQ(window->cmb_candle_mode->itemText(0), QStringLiteral("Closed candle (confirmed)"));
    // Item data holds the stored mode word, separate from the shown text.
    EXPECT_EQ(window->cmb_candle_mode->itemData(0).toString(), QStringLiteral("close"));
    EXPECT_EQ(window->cmb_candle_mode->itemText(1), QStringLiteral("Open candle (real-time)"));
    EXPECT_EQ(window->cmb_candle_mode->itemData(1).toString(), QStringLiteral("open"));
    EXPECT_EQ(window->inp_symbol->text(), QStringLiteral("BTC/USDT"));

    const std::pair<QCheckBox*, const char*> checks[] = {
        {window->chk_price_alert, "Price Alert"},
        {window->chk_rsi, "RSI (display)"},
        {window->chk_rsi_alert, "RSI Alert"},
        {window->chk_ma, "MA"},
        {window->chk_ma_cross, "Alert when price crosses MA"},
        {window->chk_macd, "MACD"},
        {window->chk_macd_cross, "Alert when MACD crosses Signal"},
        {window->chk_bb, "Bollinger Bands"},
        {window->chk_bb_touch, "Alert when price touches/exceeds band"},
        {window->chk_vol, "Volume"},
        {window->chk_vol_alert, "Alert when Volume exceeds threshold"},
    };
    for (const auto& [box, text] : checks) EXPECT_EQ(box->text(), QString::fromUtf8(text));

    const std::tuple<QPushButton*, const char*, bool> buttons[] = {
        {window->btn_get_info, "🔍 GET INFO", true},
        {window->btn_add_watch, "➕ Add to Watchlist", true},
        {window->btn_save_watch, "💾 Save Changes", false},
        {window->btn_remove_watch, "🗑 Remove from Watchlist", false},
        {window->btn_explain, "❓ Help", true},
        {window->btn_test_tg, "✉️ Test Telegram", true},
        {window->btn_start_monitor, "▶ START MONITOR (entire watchlist)", true},
        {window->btn_stop_monitor, "■ STOP MONITOR", false},
    };
    // No button carries a tooltip; in the initial state Save Changes, Remove and Stop start
    // disabled.
    for (const auto& [button, text, enabled] : buttons) {
        EXPECT_EQ(button->text(), QString::fromUtf8(text));
        EXPECT_EQ(button->isEnabled(), enabled) << text;
        EXPECT_TRUE(button->toolTip().isEmpty()) << text;
    }

    // The token is masked while typed; the chat id is shown.
    EXPECT_EQ(window->inp_tg_token->echoMode(), QLineEdit::Password);
    EXPECT_EQ(window->inp_tg_chat->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(window->inp_tg_token->text().isEmpty());
    EXPECT_TRUE(window->inp_tg_chat->text().isEmpty());

    EXPECT_EQ(window->lbl_editing->text(), QStringLiteral("Creating new (not yet added to the Watchlist)"));
    EXPECT_EQ(window->lbl_editing->styleSheet(), QStringLiteral("color:#888; font-style: italic;"));

    QStringList labels;
    // Every label in the window is gathered, and each expected text must appear at least once.
    for (auto* label : window->findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral(
        "ℹ️ Only timeframes 15m, 30m, 1h, 4h, 1d can be added to the Watchlist. 1m/5m are for GET INFO (direct "
        "look) only.")));
    for (const char* text : {"Exchange:", "Trading Pair:", "Timeframe:", "Candle Evaluation Mode:", "Price", "MAX:",
                             "MIN:", "Period:", "Fast:", "Slow:", "Signal:", "σ:", "Avg Period:",
                             "Scan Interval by Timeframe (seconds):", "Telegram Bot Token:", "Telegram Chat ID:"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;

    QStringList groups;
    for (auto* group : window->findChildren<QGroupBox*>()) groups << group->title();
    // Only two group boxes, in this order.
    EXPECT_EQ(groups, (QStringList{"Trading Pair Configuration (used for GET INFO and Watchlist)",
                                   "Global Background Monitor Settings"}));
}

TEST_F(SettingsPanelTest, TooltipsWordForWord) {
    const std::pair<QWidget*, const char*> tips[] = {
        {window->cmb_tf, "1m/5m are for GET INFO only (a direct, one-shot look) — they cannot be added to the Watchlist."},
        {window->cmb_candle_mode,
         "Closed candle: only uses fully-completed candles — a more reliable signal, but can lag by up to 1 timeframe.\n"
         "Open candle: uses the real-time price of the still-forming candle — reacts faster, but can reverse before "
         "the candle closes."},
        {window->chk_price_alert, "Alert when the current price goes above MAX or below MIN."},
        {window->spn_price_max, "MAX — fire an alert when the price rises above this value (0 = disabled)."},
        {window->spn_price_min, "MIN — fire an alert when the price falls below this value (0 = disabled)."},
        {window->chk_rsi, "RSI (Relative Strength Index): measures the speed/size of recent price changes on a 0–100 "
                          "scale, used to spot overbought/oversold conditions."},
        {window->spn_rsi_period, "Period — number of candles used to compute RSI. Lower = more sensitive/noisy, "
                                 "higher = smoother/slower."},
        {window->chk_rsi_alert, "Alert when RSI rises above MAX or falls below MIN."},
        {window->spn_rsi_max, "MAX — RSI threshold above which the market is often considered overbought (commonly 70)."},
        {window->spn_rsi_min, "MIN — RSI threshold below which the market is often considered oversold (commonly 30)."},
        {window->chk_ma, "MA (Moving Average): the average closing price over the last N candles, used to smooth "
                         "price action and show the trend."},
        {window->spn_ma_period, "Period — number of candles averaged. Lower = tracks price more closely, higher = "
                                "smoother/slower to react."},
        {window->chk_ma_cross, "Alert when the price crosses from above to below the MA (or vice versa) — a common "
                               "trend-change signal."},
        {window->chk_macd, "MACD (Moving Average Convergence Divergence): a momentum indicator built from\nthe "
                           "difference between a fast and a slow EMA of price, plus a Signal line."},
        {window->spn_macd_fast, "Fast EMA period — the short/quick-reacting moving average used to compute the MACD line."},
        {window->spn_macd_slow, "Slow EMA period — the longer/smoother moving average used to compute the MACD line."},
        {window->spn_macd_signal, "Signal period — an EMA of the MACD line itself, used to detect bullish/bearish crosses."},
        {window->chk_macd_cross, "Alert when the MACD line crosses above/below its Signal line — a common "
                                 "momentum-shift signal."},
        {window->chk_bb, "Bollinger Bands: a moving average band that widens/narrows with price volatility\n(standard "
                         "deviation), used to spot overbought/oversold extremes and volatility squeezes."},
        {window->spn_bb_period, "Period — number of candles used for the middle moving average and standard deviation."},
        {window->spn_bb_std, "Standard deviation multiplier (σ) — how many standard deviations the upper/lower bands "
                             "sit from the middle average. Higher = wider bands."},
        {window->chk_bb_touch, "Alert when the price touches or goes beyond the upper or lower Bollinger Band."},
        {window->chk_vol, "Volume: the amount of coin/contracts traded per candle, used to gauge the strength behind "
                          "a price move."},
        {window->spn_vol_period, "Avg Period — number of candles used to compute the recent average volume for comparison."},
        {window->chk_vol_alert, "Alert when the current candle's volume exceeds the threshold % of its own recent "
                                "average (a volume spike)."},
        {window->spn_vol_ratio, "Threshold % of the recent average volume that triggers the alert (e.g. 150% = 1.5x "
                                "the average)."},
    };
    // Texts must match exactly, including the embedded line breaks.
    for (const auto& [widget, tip] : tips) EXPECT_EQ(widget->toolTip(), QString::fromUtf8(tip)) << tip;
    // Nothing else carries a tooltip.
    int with_tip = 0;
    // Every widget in the window is counted, so a tooltip on any widget outside the list fails the
    // test.
    for (auto* widget : window->findChildren<QWidget*>())
        if (!widget->toolTip().isEmpty()) ++with_tip;
    EXPECT_EQ(with_tip, static_cast<int>(std::size(tips)));
}

TEST_F(SettingsPanelTest, ViewsTableAndTabs) {
    EXPECT_TRUE(window->result_area->isReadOnly());
    EXPECT_EQ(window->result_area->minimumHeight(), 220);
    // The font is requested by family name; the width check below holds even if a substitute is
    // used.
    EXPECT_EQ(window->result_area->font().family(), QStringLiteral("Consolas"));
    EXPECT_EQ(window->result_area->font().pointSize(), 10);
    // Consolas or its stand-in: monospaced either way.
    const QFontMetrics metrics(window->result_area->font());
    // Equal advances for "iiii" and "MMMM" hold only for a fixed-pitch font.
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiii")), metrics.horizontalAdvance(QStringLiteral("MMMM")))
        << QFontInfo(window->result_area->font()).family().toStdString();
    EXPECT_TRUE(window->result_area->toPlainText().isEmpty());
    EXPECT_TRUE(window->log_area->isReadOnly());
    EXPECT_TRUE(window->log_area->toPlainText().isEmpty());

    ASSERT_EQ(window->tabs->count(), 2);
    EXPECT_EQ(window->tabs->tabText(0), QStringLiteral("📋 Watchlist"));
    // The watchlist tab holds the table itself, and the log tab the log area.
    EXPECT_EQ(window->tabs->widget(0), window->table);
    EXPECT_EQ(window->tabs->tabText(1), QStringLiteral("📜 Monitor Log"));
    EXPECT_EQ(window->tabs->widget(1), window->log_area);

    auto* table = window->table;
    ASSERT_EQ(table->columnCount(), 6);
    QStringList headers;
    // Every column stretches to share the table width.
    for (int c = 0; c < 6; ++c) {
        headers << table->horizontalHeaderItem(c)->text();
        EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(c), QHeaderView::Stretch);
    }
    EXPECT_EQ(headers, (QStringList{"Symbol", "Exchange", "Timeframe", "Price", "RSI", "Status"}));
    // Cells cannot be edited in place, and a click selects a whole row.
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table->rowCount(), 0);
}

TEST_F(SettingsPanelTest, FirstBoxesOfTheIndicatorRowsLineUp) {
    // Showing and processing events lets the layouts compute real positions.
    window->show();
    QApplication::processEvents();
    // Each widget's origin is mapped into window coordinates, so widgets in different layouts can
    // be compared.
    const auto x_of = [&](QWidget* widget) { return widget->mapTo(window.get(), QPoint(0, 0)).x(); };
    const int first = x_of(window->spn_rsi_period);
    // The first box of each indicator row starts at the same x as the RSI period box.
    for (QWidget* box : {static_cast<QWidget*>(window->spn_ma_period), static_cast<QWidget*>(window->spn_macd_fast),
                         static_cast<QWidget*>(window->spn_bb_period), static_cast<QWidget*>(window->spn_vol_period)})
        EXPECT_EQ(x_of(box), first) << box->objectName().toStdString();
    EXPECT_EQ(x_of(window->spn_price_max), x_of(window->spn_rsi_max));
    // Both columns of the grid start at their minimum widths or beyond, and the chart and report share a row.
    EXPECT_GE(x_of(window->chk_price_alert) - x_of(window->chk_rsi), 170 + 16 + 230 + 16);
    EXPECT_EQ(window->chart_widget->mapTo(window.get(), QPoint(0, 0)).y(),
              window->result_area->mapTo(window.get(), QPoint(0, 0)).y());
    // Chart and report share a row and are within one pixel of the same width.
    EXPECT_NEAR(window->chart_widget->width(), window->result_area->width(), 1);
}

TEST_F(SettingsPanelTest, SymbolIsTrimmedAndUpperCasedWhenRead) {
    // Reading trims surrounding whitespace, tabs included, and upper-cases the rest.
    window->inp_symbol->setText(QStringLiteral("  eth/usdt:usdt \t"));
    EXPECT_EQ(window->_panel_to_item()["symbol"], "ETH/USDT:USDT");
    // Whitespace only reads back as an empty symbol.
    window->inp_symbol->setText(QStringLiteral("    "));
    EXPECT_EQ(window->_panel_to_item()["symbol"], "");
}

TEST_F(SettingsPanelTest, RoundTripPanelRecordPanel) {
    const WatchlistItem item = unusual_item();
    window->_load_item_to_panel(item);
    // Loading keeps the symbol as stored; only reading upper-cases it.
    EXPECT_EQ(window->inp_symbol->text(), QStringLiteral("eth/usdt:usdt"));  // as stored
    WatchlistItem expected = item;
    expected["symbol"] = "ETH/USDT:USDT";
    const WatchlistItem read = window->_panel_to_item();
    // Except for the symbol, every member survives the trip with its value and number kind.
    EXPECT_EQ(as_written(read), as_written(expected));

    // A second load and read changes nothing, so the conversion is stable after one trip.
    window->_load_item_to_panel(read);
    EXPECT_EQ(as_written(window->_panel_to_item()), as_written(read));
}

TEST_F(SettingsPanelTest, OutOfRangeValuesTakeTheNearerBoundAndTheEntryKeepsItsOwn) {
    WatchlistItem item = default_watchlist_item();
    item["rsi_period"] = 1;
    item["macd_fast"] = 0;
    item["price_max"] = 2e12;
    item["price_min"] = 1.23456789;
    item["rsi_max"] = 150.0;
    item["bb_std"] = 7.5;
    item["vol_ratio_pct"] = 5;
    item["ma_period"] = 401;
    // Whole numbers beyond int's reach take the nearer bound too.
    item["macd_slow"] = 18446744073709551615ULL;
    item["bb_period"] = -10000000000LL;
    item["vol_avg_period"] = 1e10;
    const WatchlistItem original = item;
    window->_load_item_to_panel(item);
    const WatchlistItem read = window->_panel_to_item();
    // 1 clamps up to the minimum of 2.
    EXPECT_EQ(as_written(read["rsi_period"]), "2");
    EXPECT_EQ(as_written(read["macd_fast"]), "1");
    EXPECT_EQ(as_written(read["price_max"]), "1000000000000.0");
    // Rounded to the box's six decimals: 1.23456789 reads back as 1.234568.
    EXPECT_EQ(as_written(read["price_min"]), "1.234568");
    EXPECT_EQ(as_written(read["rsi_max"]), "100.0");
    EXPECT_EQ(as_written(read["bb_std"]), "5.0");
    // 5 clamps to the minimum of 10 and reads back as a double, since the box is decimal.
    EXPECT_EQ(as_written(read["vol_ratio_pct"]), "10.0");
    EXPECT_EQ(as_written(read["ma_period"]), "400");
    // The largest unsigned 64-bit value clamps to 400.
    EXPECT_EQ(as_written(read["macd_slow"]), "400");
    // -10000000000 clamps up to 2.
    EXPECT_EQ(as_written(read["bb_period"]), "2");
    EXPECT_EQ(as_written(read["vol_avg_period"]), "400");
    // Loading leaves the caller's record as it was, out-of-range values included.
    EXPECT_EQ(as_written(item), as_written(original));
}

TEST_F(SettingsPanelTest, OptionalMembersFallBack) {
    // The panel starts away from the fallbacks, so a kept old value would show.
    window->cmb_candle_mode->setCurrentIndex(1);
    window->chk_price_alert->setChecked(true);
    window->chk_rsi_alert->setChecked(true);
    WatchlistItem item = default_watchlist_item();
    item.erase("candle_mode");
    item.erase("price_alert_enabled");
    item.erase("rsi_alert_enabled");
    window->_load_item_to_panel(item);
    // Absent optional members reset the panel to closed mode and unchecked alerts rather than
    // keeping what it showed.
    EXPECT_EQ(window->cmb_candle_mode->currentIndex(), 0);
    EXPECT_FALSE(window->chk_price_alert->isChecked());
    EXPECT_FALSE(window->chk_rsi_alert->isChecked());
}

TEST_F(SettingsPanelTest, CandleModeMatchesItemDataExactly) {
    // Only the exact string "open" picks index 1; case variants, other words, a number and null
    // all fall back to 0.
    const std::pair<ordered_json, int> cases[] = {
        {"open", 1}, {"close", 0}, {"OPEN", 0}, {"Open", 0}, {"", 0}, {"realtime", 0}, {5, 0}, {nullptr, 0},
    };
    for (const auto& [mode, index] : cases) {
        // The combo is first set to the other index, so each case must actually move it.
        window->cmb_candle_mode->setCurrentIndex(1 - index);
        WatchlistItem item = default_watchlist_item();
        item["candle_mode"] = mode;
        window->_load_item_to_panel(item);
        EXPECT_EQ(window->cmb_candle_mode->currentIndex(), index) << mode.dump();
    }
}

TEST_F(SettingsPanelTest, UnknownExchangeOrTimeframeLeavesTheCombo) {
    // Set to known values first, so it shows whether the load changes them.
    window->cmb_exchange->setCurrentText(QStringLiteral("okx"));
    window->cmb_tf->setCurrentText(QStringLiteral("15m"));
    WatchlistItem item = default_watchlist_item();
    item["exchange_id"] = "Binance";  // matching is case-sensitive
    item["timeframe"] = "1H";
    window->_load_item_to_panel(item);
    // Values not found in a combo leave it on its previous choice.
    EXPECT_EQ(window->cmb_exchange->currentText(), QStringLiteral("okx"));
    EXPECT_EQ(window->cmb_tf->currentText(), QStringLiteral("15m"));
    const WatchlistItem read = window->_panel_to_item();
    // Reading then returns the combo's previous choices, not the record's values.
    EXPECT_EQ(read["exchange_id"], "okx");
    EXPECT_EQ(read["timeframe"], "15m");
}

TEST_F(SettingsPanelTest, LoadStopsAtTheFirstMissingMember) {
    WatchlistItem item = unusual_item();
    item.erase("bb_period");
    // Loading throws at the missing member instead of skipping it.
    EXPECT_THROW(window->_load_item_to_panel(item), MissingKeyError);

    const WatchlistItem read = window->_panel_to_item();
    const WatchlistItem defaults = default_watchlist_item();
    bool before_missing = true;
    // The expectations assume members are loaded in the default record's key order: those before
    // bb_period come from the loaded record, bb_period and later ones stay at their defaults.
    for (const auto& [key, value] : defaults.items()) {
        if (key == "bb_period") before_missing = false;
        if (key == "symbol") continue;  // read back upper-cased
        const WatchlistItem& expected = before_missing ? item[key] : value;
        EXPECT_EQ(as_written(read[key]), as_written(expected)) << key;
    }
    // The symbol was loaded before the failure and reads back upper-cased.
    EXPECT_EQ(read["symbol"], "ETH/USDT:USDT");
}

TEST_F(SettingsPanelTest, ValuesOfAnotherKindFailTheLoadThere) {
    WatchlistItem item = unusual_item();
    item["rsi_period"] = "fourteen";
    // A string where a number is expected throws std::runtime_error.
    EXPECT_THROW(window->_load_item_to_panel(item), std::runtime_error);
    // rsi_enabled false was applied before rsi_period, while the period box keeps its initial 14.
    EXPECT_FALSE(window->chk_rsi->isChecked());        // set before the failure
    EXPECT_EQ(window->spn_rsi_period->value(), 14);    // left as it was
}

}  // namespace
}  // namespace velquist
