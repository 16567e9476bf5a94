// The form: every input, button and view of the window, and the panel <-> record mapping.

#include <cmath>
#include <initializer_list>
#include <limits>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "analysis/constants.h"
#include "app/main_window.h"

namespace velquist {

namespace {

// Builds the QString from the view's pointer and length rather than as a C string, so a view that
// is not null-terminated is read only up to its size; the bytes are taken as UTF-8.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

template <typename Widget>
Widget* named(Widget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The range is set before the value, so the value is clamped only against the intended bounds. A
// QSpinBox starts at 0–99, so setting 150 first would have left 99.
QSpinBox* spin_box(const char* name, int lowest, int highest, int value, int max_width) {
    auto* box = named(new QSpinBox, name);
    box->setRange(lowest, highest);
    box->setValue(value);
    box->setMaximumWidth(max_width);
    return box;
}

// Same order as spin_box. The precision stays at QDoubleSpinBox's default of two decimals, so
// boxes needing another step or precision are built by hand below.
QDoubleSpinBox* real_box(const char* name, double lowest, double highest, double value, int max_width) {
    auto* box = named(new QDoubleSpinBox, name);
    box->setRange(lowest, highest);
    box->setValue(value);
    box->setMaximumWidth(max_width);
    return box;
}

QCheckBox* check_box(const char* name, const QString& text, bool checked) {
    auto* box = named(new QCheckBox(text), name);
    box->setChecked(checked);
    return box;
}

// Widgets side by side at their own size, kept at the left of a wider cell.
QWidget* _packed(std::initializer_list<QWidget*> widgets) {
    auto* box = new QWidget;
    auto* lay = new QHBoxLayout(box);
    // Zero margins keep a packed row's first widget at the cell's edge, level with widgets placed
    // straight into other cells.
    lay->setContentsMargins(0, 0, 0, 0);
    // Stretch factor 0 keeps each widget at its size hint, and the trailing stretch takes the rest
    // of the cell.
    for (QWidget* widget : widgets) lay->addWidget(widget, 0);
    lay->addStretch();
    return box;
}

// A right-aligned field label of fixed width, so the first box of every row starts at one position.
QLabel* _label(const QString& text, int width = 82) {
    auto* label = new QLabel(text);
    // Rows pass 38 for the short MAX:/MIN: labels, so only labels left at the default width share
    // the common starting column.
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

void select_text(QComboBox* combo, const std::string& text) {
    // The match is exact and case-sensitive, so a record holding "1H" does not select an item
    // "1h".
    const int index = combo->findText(QString::fromStdString(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // findText gives -1 when nothing matches, and the combo then keeps whatever it showed before.
    // So an unknown exchange or timeframe in a record leaves the previous panel choice in place.
    if (index >= 0) combo->setCurrentIndex(index);
}

// A whole number for a QSpinBox. One beyond int's reach is cut to int's nearer limit, from where the box
// takes its own nearer bound like for any other value outside its range.
int whole_for_box(const WatchlistItem& item, const std::string& key) {
    // Only a numeric member is checked here; a missing or non-numeric member goes straight to
    // item_int.
    if (const auto it = item.find(key); it != item.end() && it->is_number()) {
        const double number = it->get<double>();
        // Both int limits are exactly representable as doubles, so the comparisons below are
        // exact.
        constexpr double lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
        // Only whole numbers are cut here. For example, 3e9 becomes INT_MAX and the RSI period box
        // then settles at its top of 200. A fractional number such as 3e9 + 0.5 is left to
        // item_int, like any in-range value.
        if (std::trunc(number) == number && (number < lowest || number > highest))
            return number < 0 ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    }
    return item_int(item, key);
}

}  // namespace

void MainWindow::_build_ui() {
    // The central widget's vertical layout stacks, top to bottom: the pair group, the button row,
    // the editing label, the chart and report row, the monitor group and the tabs, in the order
    // they are added below.
    auto* central = new QWidget;
    setCentralWidget(central);
    auto* root = new QVBoxLayout(central);

    // ---- Trading pair and indicators ----
    auto* cfg_box = new QGroupBox(QStringLiteral("Trading Pair Configuration (used for GET INFO and Watchlist)"));
    auto* cfg_outer = new QVBoxLayout(cfg_box);

    auto* top_row = new QHBoxLayout;
    cmb_exchange = named(new QComboBox, "cmb_exchange");
    // Items follow the order of EXCHANGES and nothing picks one, so the first exchange is selected
    // at start.
    for (auto exchange : EXCHANGES) cmb_exchange->addItem(qs(exchange));
    inp_symbol = named(new QLineEdit(QStringLiteral("BTC/USDT")), "inp_symbol");
    cmb_tf = named(new QComboBox, "cmb_tf");
    for (auto tf : TIMEFRAMES) cmb_tf->addItem(qs(tf));
    // On this non-editable combo the call selects the item whose text is "1h", and leaves the
    // selection alone if TIMEFRAMES has no such item.
    cmb_tf->setCurrentText(QStringLiteral("1h"));
    cmb_tf->setToolTip(QStringLiteral(
        "1m/5m are for GET INFO only (a direct, one-shot look) — they cannot be added to the Watchlist."));
    top_row->addWidget(new QLabel(QStringLiteral("Exchange:")));
    top_row->addWidget(cmb_exchange);
    top_row->addSpacing(12);
    top_row->addWidget(new QLabel(QStringLiteral("Trading Pair:")));
    // Stretch factor 1 gives the symbol field the row's spare width, while the combos keep their
    // natural size.
    top_row->addWidget(inp_symbol, 1);
    top_row->addSpacing(12);
    top_row->addWidget(new QLabel(QStringLiteral("Timeframe:")));
    top_row->addWidget(cmb_tf);
    cfg_outer->addLayout(top_row);

    QStringList watchlist_tfs;
    // The listed timeframes come from WATCHLIST_TIMEFRAMES, so this part of the note follows that
    // constant.
    for (auto tf : WATCHLIST_TIMEFRAMES) watchlist_tfs << qs(tf);
    auto* note_tf = new QLabel(QStringLiteral("ℹ️ Only timeframes ") + watchlist_tfs.join(QStringLiteral(", ")) +
                               QStringLiteral(" can be added to the Watchlist. 1m/5m are for GET INFO (direct "
                                              "look) only."));
    note_tf->setStyleSheet(QStringLiteral("color:#888; font-style: italic;"));
    cfg_outer->addWidget(note_tf);

    auto* candle_row = new QHBoxLayout;
    cmb_candle_mode = named(new QComboBox, "cmb_candle_mode");
    // The item data, "close" or "open", is what _panel_to_item stores and what _load_item_to_panel
    // searches for; the display text is never saved. Index 0 is both the default and the load
    // fallback.
    cmb_candle_mode->addItem(QStringLiteral("Closed candle (confirmed)"), QStringLiteral("close"));
    cmb_candle_mode->addItem(QStringLiteral("Open candle (real-time)"), QStringLiteral("open"));
    cmb_candle_mode->setToolTip(QStringLiteral(
        "Closed candle: only uses fully-completed candles — a more reliable signal, but can lag by up to 1 "
        "timeframe.\nOpen candle: uses the real-time price of the still-forming candle — reacts faster, but can "
        "reverse before the candle closes."));
    candle_row->addWidget(new QLabel(QStringLiteral("Candle Evaluation Mode:")));
    candle_row->addWidget(cmb_candle_mode);
    candle_row->addStretch();
    cfg_outer->addLayout(candle_row);
    cfg_outer->addSpacing(6);

    // Four columns: the indicator's display switch, its period boxes, its alert switch and the
    // alert thresholds.
    auto* grid = new QGridLayout;
    // No column stretches and the first three have minimum widths, so every row's boxes line up at
    // the same positions whatever the window width. The spare width is left to the stretch in
    // grid_row.
    for (int column = 0; column < 4; ++column) grid->setColumnStretch(column, 0);
    grid->setColumnMinimumWidth(0, 170);
    grid->setColumnMinimumWidth(1, 230);
    grid->setColumnMinimumWidth(2, 300);
    grid->setHorizontalSpacing(16);
    // Bumped after each indicator, giving six rows: Price in row 0 through Volume in row 5.
    int row = 0;

    // Price
    grid->addWidget(new QLabel(QStringLiteral("Price")), row, 0);
    chk_price_alert = check_box("chk_price_alert", QStringLiteral("Price Alert"), false);
    chk_price_alert->setToolTip(QStringLiteral("Alert when the current price goes above MAX or below MIN."));
    grid->addWidget(chk_price_alert, row, 2);
    // Built by hand because real_box keeps two decimals. Six decimals let a threshold such as
    // 0.000123 be entered, which two decimals would round to 0.00.
    spn_price_max = named(new QDoubleSpinBox, "spn_price_max");
    // The range begins at 0, the value the tooltips call disabled, and is set before the value as
    // in spin_box.
    spn_price_max->setRange(0, 1e12);
    spn_price_max->setDecimals(6);
    spn_price_max->setValue(0);
    spn_price_max->setMaximumWidth(120);
    spn_price_max->setToolTip(
        QStringLiteral("MAX — fire an alert when the price rises above this value (0 = disabled)."));
    spn_price_min = named(new QDoubleSpinBox, "spn_price_min");
    spn_price_min->setRange(0, 1e12);
    spn_price_min->setDecimals(6);
    spn_price_min->setValue(0);
    spn_price_min->setMaximumWidth(120);
    spn_price_min->setToolTip(
        QStringLiteral("MIN — fire an alert when the price falls below this value (0 = disabled)."));
    // MAX:/MIN: labels use width 38 instead of the 82 used for Period:, keeping the threshold pair
    // compact in column 3.
    grid->addWidget(_packed({_label(QStringLiteral("MAX:"), 38), spn_price_max, _label(QStringLiteral("MIN:"), 38),
                             spn_price_min}),
                    row, 3);
    ++row;

    // RSI
    chk_rsi = check_box("chk_rsi", QStringLiteral("RSI (display)"), true);
    chk_rsi->setToolTip(QStringLiteral("RSI (Relative Strength Index): measures the speed/size of recent price "
                                       "changes on a 0–100 scale, used to spot overbought/oversold conditions."));
    grid->addWidget(chk_rsi, row, 0);
    spn_rsi_period = spin_box("spn_rsi_period", 2, 200, 14, 90);
    spn_rsi_period->setToolTip(QStringLiteral("Period — number of candles used to compute RSI. Lower = more "
                                              "sensitive/noisy, higher = smoother/slower."));
    grid->addWidget(_packed({_label(QStringLiteral("Period:")), spn_rsi_period}), row, 1);
    chk_rsi_alert = check_box("chk_rsi_alert", QStringLiteral("RSI Alert"), false);
    chk_rsi_alert->setToolTip(QStringLiteral("Alert when RSI rises above MAX or falls below MIN."));
    grid->addWidget(chk_rsi_alert, row, 2);
    // Two-decimal boxes on 0–100, matching the RSI scale, starting at 70 and 30.
    spn_rsi_max = real_box("spn_rsi_max", 0, 100, 70, 90);
    spn_rsi_max->setToolTip(QStringLiteral(
        "MAX — RSI threshold above which the market is often considered overbought (commonly 70)."));
    spn_rsi_min = real_box("spn_rsi_min", 0, 100, 30, 90);
    spn_rsi_min->setToolTip(
        QStringLiteral("MIN — RSI threshold below which the market is often considered oversold (commonly 30)."));
    grid->addWidget(
        _packed({_label(QStringLiteral("MAX:"), 38), spn_rsi_max, _label(QStringLiteral("MIN:"), 38), spn_rsi_min}),
        row, 3);
    ++row;

    // MA
    chk_ma = check_box("chk_ma", QStringLiteral("MA"), true);
    chk_ma->setToolTip(QStringLiteral("MA (Moving Average): the average closing price over the last N candles, "
                                      "used to smooth price action and show the trend."));
    grid->addWidget(chk_ma, row, 0);
    spn_ma_period = spin_box("spn_ma_period", 2, 400, 20, 90);
    spn_ma_period->setToolTip(QStringLiteral("Period — number of candles averaged. Lower = tracks price more "
                                             "closely, higher = smoother/slower to react."));
    grid->addWidget(_packed({_label(QStringLiteral("Period:")), spn_ma_period}), row, 1);
    chk_ma_cross = check_box("chk_ma_cross", QStringLiteral("Alert when price crosses MA"), false);
    chk_ma_cross->setToolTip(QStringLiteral("Alert when the price crosses from above to below the MA (or vice "
                                            "versa) — a common trend-change signal."));
    grid->addWidget(chk_ma_cross, row, 2);
    ++row;

    // MACD
    chk_macd = check_box("chk_macd", QStringLiteral("MACD"), true);
    chk_macd->setToolTip(QStringLiteral("MACD (Moving Average Convergence Divergence): a momentum indicator built "
                                        "from\nthe difference between a fast and a slow EMA of price, plus a Signal "
                                        "line."));
    grid->addWidget(chk_macd, row, 0);
    // Widths of 70 instead of 90 let three boxes share column 1.
    spn_macd_fast = spin_box("spn_macd_fast", 1, 200, 12, 70);
    spn_macd_fast->setToolTip(QStringLiteral(
        "Fast EMA period — the short/quick-reacting moving average used to compute the MACD line."));
    spn_macd_slow = spin_box("spn_macd_slow", 2, 400, 26, 70);
    spn_macd_slow->setToolTip(
        QStringLiteral("Slow EMA period — the longer/smoother moving average used to compute the MACD line."));
    spn_macd_signal = spin_box("spn_macd_signal", 1, 200, 9, 70);
    spn_macd_signal->setToolTip(
        QStringLiteral("Signal period — an EMA of the MACD line itself, used to detect bullish/bearish crosses."));
    // Only the Fast label has the fixed width, so the Fast box starts where other rows' first
    // boxes do. The Slow and Signal labels take their natural width.
    grid->addWidget(_packed({_label(QStringLiteral("Fast:")), spn_macd_fast, new QLabel(QStringLiteral("Slow:")),
                             spn_macd_slow, new QLabel(QStringLiteral("Signal:")), spn_macd_signal}),
                    row, 1);
    chk_macd_cross = check_box("chk_macd_cross", QStringLiteral("Alert when MACD crosses Signal"), false);
    chk_macd_cross->setToolTip(QStringLiteral(
        "Alert when the MACD line crosses above/below its Signal line — a common momentum-shift signal."));
    grid->addWidget(chk_macd_cross, row, 2);
    ++row;

    // Bollinger Bands
    chk_bb = check_box("chk_bb", QStringLiteral("Bollinger Bands"), true);
    chk_bb->setToolTip(QStringLiteral("Bollinger Bands: a moving average band that widens/narrows with price "
                                      "volatility\n(standard deviation), used to spot overbought/oversold extremes "
                                      "and volatility squeezes."));
    grid->addWidget(chk_bb, row, 0);
    spn_bb_period = spin_box("spn_bb_period", 2, 400, 20, 90);
    spn_bb_period->setToolTip(
        QStringLiteral("Period — number of candles used for the middle moving average and standard deviation."));
    // Built by hand for the 0.1 step; the range 0.5–5.0 is set before the default of 2.0.
    spn_bb_std = named(new QDoubleSpinBox, "spn_bb_std");
    spn_bb_std->setRange(0.5, 5.0);
    spn_bb_std->setSingleStep(0.1);
    spn_bb_std->setValue(2.0);
    spn_bb_std->setMaximumWidth(90);
    spn_bb_std->setToolTip(QStringLiteral("Standard deviation multiplier (σ) — how many standard deviations the "
                                          "upper/lower bands sit from the middle average. Higher = wider bands."));
    grid->addWidget(
        _packed({_label(QStringLiteral("Period:")), spn_bb_period, new QLabel(QStringLiteral("σ:")), spn_bb_std}),
        row, 1);
    chk_bb_touch = check_box("chk_bb_touch", QStringLiteral("Alert when price touches/exceeds band"), false);
    chk_bb_touch->setToolTip(
        QStringLiteral("Alert when the price touches or goes beyond the upper or lower Bollinger Band."));
    grid->addWidget(chk_bb_touch, row, 2);
    ++row;

    // Volume
    chk_vol = check_box("chk_vol", QStringLiteral("Volume"), true);
    chk_vol->setToolTip(QStringLiteral("Volume: the amount of coin/contracts traded per candle, used to gauge the "
                                       "strength behind a price move."));
    grid->addWidget(chk_vol, row, 0);
    spn_vol_period = spin_box("spn_vol_period", 2, 400, 20, 90);
    spn_vol_period->setToolTip(QStringLiteral(
        "Avg Period — number of candles used to compute the recent average volume for comparison."));
    grid->addWidget(_packed({_label(QStringLiteral("Avg Period:")), spn_vol_period}), row, 1);
    chk_vol_alert = check_box("chk_vol_alert", QStringLiteral("Alert when Volume exceeds threshold"), false);
    chk_vol_alert->setToolTip(QStringLiteral("Alert when the current candle's volume exceeds the threshold % of its "
                                             "own recent average (a volume spike)."));
    grid->addWidget(chk_vol_alert, row, 2);
    spn_vol_ratio = named(new QDoubleSpinBox, "spn_vol_ratio");
    // The range is set first because a QDoubleSpinBox starts at 0–99.99, which would cut the
    // default 150 to 99.99. The value is a percent of average volume, so 150 means 1.5 times.
    spn_vol_ratio->setRange(10, 5000);
    spn_vol_ratio->setSuffix(QStringLiteral(" %"));
    spn_vol_ratio->setValue(150);
    spn_vol_ratio->setMaximumWidth(110);
    spn_vol_ratio->setToolTip(QStringLiteral(
        "Threshold % of the recent average volume that triggers the alert (e.g. 150% = 1.5x the average)."));
    // Packed alone so it sits at the left of column 3, like the MAX/MIN pairs above.
    grid->addWidget(_packed({spn_vol_ratio}), row, 3);
    ++row;

    auto* grid_row = new QHBoxLayout;
    grid_row->addLayout(grid);
    // The stretch beside the grid takes the group box's extra width, so the columns keep their
    // minimum widths instead of spreading out.
    grid_row->addStretch(1);
    cfg_outer->addLayout(grid_row);
    root->addWidget(cfg_box);

    // ---- Main buttons ----
    auto* btn_row = new QHBoxLayout;
    btn_get_info = named(new QPushButton(QStringLiteral("🔍 GET INFO")), "btn_get_info");
    connect(btn_get_info, &QPushButton::clicked, this, &MainWindow::on_get_info);
    btn_add_watch = named(new QPushButton(QStringLiteral("➕ Add to Watchlist")), "btn_add_watch");
    connect(btn_add_watch, &QPushButton::clicked, this, &MainWindow::on_add_watch);
    btn_save_watch = named(new QPushButton(QStringLiteral("💾 Save Changes")), "btn_save_watch");
    connect(btn_save_watch, &QPushButton::clicked, this, &MainWindow::on_save_watch);
    // Save and Remove start disabled because no entry is selected yet. _set_editing_label turns
    // them on once a row is chosen and off again when the selection is cleared.
    btn_save_watch->setEnabled(false);
    btn_remove_watch = named(new QPushButton(QStringLiteral("🗑 Remove from Watchlist")), "btn_remove_watch");
    connect(btn_remove_watch, &QPushButton::clicked, this, &MainWindow::on_remove_watch);
    btn_remove_watch->setEnabled(false);
    btn_explain = named(new QPushButton(QStringLiteral("❓ Help")), "btn_explain");
    connect(btn_explain, &QPushButton::clicked, this, &MainWindow::on_explain);
    for (QPushButton* button : {btn_get_info, btn_add_watch, btn_save_watch, btn_remove_watch, btn_explain})
        btn_row->addWidget(button);
    root->addLayout(btn_row);

    // Same text as CREATING_NEW, which _set_editing_label writes whenever no entry is selected.
    lbl_editing = named(new QLabel(QStringLiteral("Creating new (not yet added to the Watchlist)")), "lbl_editing");
    lbl_editing->setStyleSheet(QStringLiteral("color:#888; font-style: italic;"));
    root->addWidget(lbl_editing);

    // ---- Chart beside the report ----
    auto* info_row = new QHBoxLayout;
    chart_widget = named(new CandlestickChartWidget, "chart_widget");
    // The chart and the report both get stretch 1, so they divide the row's spare width evenly.
    info_row->addWidget(chart_widget, 1);
    result_area = named(new QTextEdit, "result_area");
    // Read-only: the report is written by code, not typed into.
    result_area->setReadOnly(true);
    QFont report_font(QStringLiteral("Consolas"), 10);
    report_font.setStyleHint(QFont::TypeWriter);  // a monospaced stand-in where Consolas is missing
    result_area->setFont(report_font);
    result_area->setMinimumHeight(220);
    info_row->addWidget(result_area, 1);
    root->addLayout(info_row);

    // ---- Monitor-wide settings ----
    auto* global_box = new QGroupBox(QStringLiteral("Global Background Monitor Settings"));
    auto* gl = new QGridLayout(global_box);
    gl->addWidget(new QLabel(QStringLiteral("Scan Interval by Timeframe (seconds):")), 0, 0);
    auto* tf_row = new QHBoxLayout;
    // Cleared first so the map holds only the boxes made in this loop.
    spn_poll_by_tf.clear();
    for (auto tf : WATCHLIST_TIMEFRAMES) {
        tf_row->addWidget(new QLabel(qs(tf)));
        auto* box = new QSpinBox;
        // Each box is named "spn_poll_by_tf_" followed by its timeframe text.
        box->setObjectName(QStringLiteral("spn_poll_by_tf_") + qs(tf));
        // Scan intervals run from 5 seconds to 86400, one day. The default from
        // default_poll_seconds is set after the range, so a default outside it is clamped.
        box->setRange(5, 86400);
        box->setSingleStep(1);
        box->setValue(default_poll_seconds(tf));
        tf_row->addWidget(box);
        // The map only keeps pointers keyed by timeframe text; the widgets belong to the Qt parent
        // chain.
        spn_poll_by_tf[std::string(tf)] = box;
    }
    gl->addLayout(tf_row, 0, 1, 1, 3);
    gl->addWidget(new QLabel(QStringLiteral("Telegram Bot Token:")), 1, 0);
    inp_tg_token = named(new QLineEdit, "inp_tg_token");
    // Password echo mode hides the token while it is typed; text() still returns it in full.
    inp_tg_token->setEchoMode(QLineEdit::Password);
    gl->addWidget(inp_tg_token, 1, 1, 1, 3);
    gl->addWidget(new QLabel(QStringLiteral("Telegram Chat ID:")), 2, 0);
    inp_tg_chat = named(new QLineEdit, "inp_tg_chat");
    gl->addWidget(inp_tg_chat, 2, 1, 1, 3);
    auto* gbtn = new QHBoxLayout;
    btn_test_tg = named(new QPushButton(QStringLiteral("✉️ Test Telegram")), "btn_test_tg");
    connect(btn_test_tg, &QPushButton::clicked, this, &MainWindow::on_test_telegram);
    btn_start_monitor =
        named(new QPushButton(QStringLiteral("▶ START MONITOR (entire watchlist)")), "btn_start_monitor");
    connect(btn_start_monitor, &QPushButton::clicked, this, &MainWindow::on_start_monitor);
    btn_stop_monitor = named(new QPushButton(QStringLiteral("■ STOP MONITOR")), "btn_stop_monitor");
    connect(btn_stop_monitor, &QPushButton::clicked, this, &MainWindow::on_stop_monitor);
    // STOP starts disabled, as no monitor runs yet.
    btn_stop_monitor->setEnabled(false);
    gbtn->addWidget(btn_test_tg);
    gbtn->addWidget(btn_start_monitor);
    gbtn->addWidget(btn_stop_monitor);
    gl->addLayout(gbtn, 3, 0, 1, 4);
    root->addWidget(global_box);

    // ---- Watchlist table and monitor log ----
    tabs = named(new QTabWidget, "tabs");
    table = named(new QTableWidget, "table");
    // Six columns in the order _refresh_table fills them: symbol, exchange, timeframe, then price,
    // RSI and status.
    table->setColumnCount(6);
    table->setHorizontalHeaderLabels({QStringLiteral("Symbol"), QStringLiteral("Exchange"),
                                      QStringLiteral("Timeframe"), QStringLiteral("Price"), QStringLiteral("RSI"),
                                      QStringLiteral("Status")});
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Cells cannot be edited in place, and a click selects the whole row.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // cellClicked passes the row index to on_table_row_clicked, which loads that entry into the
    // panel.
    connect(table, &QTableWidget::cellClicked, this, &MainWindow::on_table_row_clicked);
    tabs->addTab(table, QStringLiteral("📋 Watchlist"));
    log_area = named(new QTextEdit, "log_area");
    log_area->setReadOnly(true);
    tabs->addTab(log_area, QStringLiteral("📜 Monitor Log"));
    root->addWidget(tabs);
}

// Builds a fresh record from the widgets' current state. Its key names match those
// _load_item_to_panel reads, so what one writes the other reads back.
WatchlistItem MainWindow::_panel_to_item() const {
    WatchlistItem item = WatchlistItem::object();
    item["exchange_id"] = cmb_exchange->currentText().toStdString();
    // Trimmed and upper-cased, so " btc/usdt " is stored as "BTC/USDT". A field of only spaces
    // becomes "", which on_add_watch refuses.
    item["symbol"] = inp_symbol->text().trimmed().toUpper().toStdString();
    item["timeframe"] = cmb_tf->currentText().toStdString();
    // Stores the item data ("close" or "open"), not the shown text.
    item["candle_mode"] = cmb_candle_mode->currentData().toString().toStdString();
    item["price_alert_enabled"] = chk_price_alert->isChecked();
    item["price_max"] = spn_price_max->value();
    item["price_min"] = spn_price_min->value();
    item["rsi_enabled"] = chk_rsi->isChecked();
    // Spin boxes give int and double boxes give double, so period members are whole numbers in the
    // record and thresholds are reals.
    item["rsi_period"] = spn_rsi_period->value();
    item["rsi_alert_enabled"] = chk_rsi_alert->isChecked();
    item["rsi_max"] = spn_rsi_max->value();
    item["rsi_min"] = spn_rsi_min->value();
    item["ma_enabled"] = chk_ma->isChecked();
    item["ma_period"] = spn_ma_period->value();
    item["ma_cross_alert"] = chk_ma_cross->isChecked();
    item["macd_enabled"] = chk_macd->isChecked();
    item["macd_fast"] = spn_macd_fast->value();
    item["macd_slow"] = spn_macd_slow->value();
    item["macd_signal"] = spn_macd_signal->value();
    item["macd_cross_alert"] = chk_macd_cross->isChecked();
    item["bb_enabled"] = chk_bb->isChecked();
    item["bb_period"] = spn_bb_period->value();
    item["bb_std"] = spn_bb_std->value();
    item["bb_touch_alert"] = chk_bb_touch->isChecked();
    item["vol_enabled"] = chk_vol->isChecked();
    item["vol_avg_period"] = spn_vol_period->value();
    item["vol_alert_enabled"] = chk_vol_alert->isChecked();
    item["vol_ratio_pct"] = spn_vol_ratio->value();
    return item;
}

void MainWindow::_load_item_to_panel(const WatchlistItem& item) {
    // Member by member in record order: a missing member stops the load here, leaving later widgets as they were.
    select_text(cmb_exchange, item_text(item, "exchange_id"));
    // Shown as stored, with no trimming or upper-casing.
    inp_symbol->setText(QString::fromStdString(item_text(item, "symbol")));
    select_text(cmb_tf, item_text(item, "timeframe"));

    // Any value that is not one of the items' data, text or not, selects the closed-candle item.
    const auto mode = item.find("candle_mode");
    const QString mode_text = mode == item.end() ? QStringLiteral("close")
                              : mode->is_string() ? QString::fromStdString(mode->get<std::string>())
                                                  : QString();
    // For example, "Open" misses "open" under the case-sensitive match, so findData gives -1 and
    // index 0 is chosen.
    const int mode_index = cmb_candle_mode->findData(mode_text, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    cmb_candle_mode->setCurrentIndex(mode_index >= 0 ? mode_index : 0);

    // Read with a default of false, so a record without this member leaves the box unchecked and
    // the load goes on. The same holds for rsi_alert_enabled, while the item_flag members have no
    // default.
    chk_price_alert->setChecked(item_flag_or(item, "price_alert_enabled", false));
    // The box clamps the value to 0–1e12, so a negative price shows as 0.
    spn_price_max->setValue(item_real(item, "price_max"));
    spn_price_min->setValue(item_real(item, "price_min"));
    chk_rsi->setChecked(item_flag(item, "rsi_enabled"));
    // A whole number beyond int ends at the box's nearer bound: 3e9 shows as 200 on this 2–200
    // box.
    spn_rsi_period->setValue(whole_for_box(item, "rsi_period"));
    chk_rsi_alert->setChecked(item_flag_or(item, "rsi_alert_enabled", false));
    spn_rsi_max->setValue(item_real(item, "rsi_max"));
    spn_rsi_min->setValue(item_real(item, "rsi_min"));
    chk_ma->setChecked(item_flag(item, "ma_enabled"));
    spn_ma_period->setValue(whole_for_box(item, "ma_period"));
    chk_ma_cross->setChecked(item_flag(item, "ma_cross_alert"));
    chk_macd->setChecked(item_flag(item, "macd_enabled"));
    spn_macd_fast->setValue(whole_for_box(item, "macd_fast"));
    spn_macd_slow->setValue(whole_for_box(item, "macd_slow"));
    spn_macd_signal->setValue(whole_for_box(item, "macd_signal"));
    chk_macd_cross->setChecked(item_flag(item, "macd_cross_alert"));
    chk_bb->setChecked(item_flag(item, "bb_enabled"));
    spn_bb_period->setValue(whole_for_box(item, "bb_period"));
    // Clamped to the box's 0.5–5.0 range, so a stored 8 shows as 5.00.
    spn_bb_std->setValue(item_real(item, "bb_std"));
    chk_bb_touch->setChecked(item_flag(item, "bb_touch_alert"));
    chk_vol->setChecked(item_flag(item, "vol_enabled"));
    spn_vol_period->setValue(whole_for_box(item, "vol_avg_period"));
    chk_vol_alert->setChecked(item_flag(item, "vol_alert_enabled"));
    // Clamped to 10–5000, so a stored 0 shows as 10.00 %.
    spn_vol_ratio->setValue(item_real(item, "vol_ratio_pct"));
}

}  // namespace velquist
