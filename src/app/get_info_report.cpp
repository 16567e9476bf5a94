// The one-shot GET INFO report: fetch the pair's candles, feed the chart, write one line per indicator.

#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTextEdit>

#include "analysis/candles.h"
#include "analysis/indicators.h"
#include "analysis/number_format.h"
#include "app/main_window.h"

namespace velquist {

namespace {

// Put back as the button text on every path out of on_get_info, replacing "Loading...".
const QString GET_INFO_TEXT = QStringLiteral("🔍 GET INFO");
const QString ARROW = QStringLiteral("  → ");

// These four wrappers turn the analysis formatters into QString: g6 for prices and indicator
// levels, and fixed decimals for RSI (2), volume (4) and the volume percentage (0).
QString g6(double v) { return QString::fromStdString(format_g6(v)); }
QString f2(double v) { return QString::fromStdString(format_fixed(v, 2)); }
QString f4(double v) { return QString::fromStdString(format_fixed(v, 4)); }
QString f0(double v) { return QString::fromStdString(format_fixed(v, 0)); }

// Gives one line per enabled indicator, always in the order RSI, MA, MACD, Bollinger, Volume, and
// a disabled indicator adds nothing. A not-a-number last value becomes "not enough data". The MA
// series comes from the caller, so the text and the chart use the same values.
QStringList indicator_lines(const WatchlistItem& item, const CandleTable& t, double price,
                            const std::shared_ptr<const Series>& ma_series) {
    QStringList lines;
    if (item_flag(item, "rsi_enabled")) {
        const int p = item_int(item, "rsi_period");
        const double rsi = last_value(calc_rsi(t.close, p));
        const QString head = QStringLiteral("RSI(%1)").arg(p);
        if (std::isnan(rsi)) {
            lines << head + QStringLiteral(": not enough data");
        } else {
            // Both bounds are strict, so an RSI of exactly 70 or 30 reads neutral.
            const QString verdict = rsi > 70 ? QStringLiteral("OVERBOUGHT")
                                    : rsi < 30 ? QStringLiteral("OVERSOLD")
                                               : QStringLiteral("neutral");
            lines << head + QStringLiteral(": ") + f2(rsi) + ARROW + verdict;
        }
    }
    if (item_flag(item, "ma_enabled")) {
        const int p = item_int(item, "ma_period");
        // The caller leaves the series null when MA is off, and NaN then gives the not-enough-data
        // line.
        const double ma = ma_series ? last_value(*ma_series) : NaN;
        const QString head = QStringLiteral("MA(%1)").arg(p);
        if (std::isnan(ma)) {
            lines << head + QStringLiteral(": not enough data");
        } else {
            // Only a strictly greater price reads as an uptrend, so a price equal to the MA reads
            // as below.
            const QString verdict = price > ma ? QStringLiteral("price ABOVE MA (uptrend)")
                                               : QStringLiteral("price BELOW MA (downtrend)");
            lines << head + QStringLiteral(": ") + g6(ma) + ARROW + verdict;
        }
    }
    if (item_flag(item, "macd_enabled")) {
        const MacdSeries m = calc_macd(t.close, item_int(item, "macd_fast"), item_int(item, "macd_slow"),
                                       item_int(item, "macd_signal"));
        const double hist = last_value(m.hist);
        // Only the histogram decides whether there is enough data. The MACD and signal values are
        // printed as they come, and a histogram of exactly zero reads bearish.
        if (std::isnan(hist)) {
            lines << QStringLiteral("MACD: not enough data");
        } else {
            const QString verdict = hist > 0 ? QStringLiteral("MACD ABOVE Signal (bullish)")
                                             : QStringLiteral("MACD BELOW Signal (bearish)");
            lines << QStringLiteral("MACD: ") + g6(last_value(m.macd)) + QStringLiteral("  Signal: ") +
                         g6(last_value(m.signal)) + QStringLiteral("  Hist: ") + g6(hist) + ARROW + verdict;
        }
    }
    if (item_flag(item, "bb_enabled")) {
        const int p = item_int(item, "bb_period");
        const double k = item_real(item, "bb_std");
        const BollingerSeries bb = calc_bb(t.close, p, k);
        const double upper = last_value(bb.upper), lower = last_value(bb.lower);
        const QString head = QStringLiteral("Bollinger Bands(%1, %2σ)").arg(p).arg(QString::fromStdString(format_shortest_real(k)));
        // Only the upper band is tested for NaN, and it decides the not-enough-data line for all
        // three bands.
        if (std::isnan(upper)) {
            lines << head + QStringLiteral(": not enough data");
        } else {
            // A price equal to either band counts as inside the bands.
            const QString verdict = price > upper   ? QStringLiteral("price ABOVE upper band")
                                    : price < lower ? QStringLiteral("price BELOW lower band")
                                                    : QStringLiteral("price inside the bands");
            lines << head + QStringLiteral(": Upper ") + g6(upper) + QStringLiteral(" / Mid ") +
                         g6(last_value(bb.middle)) + QStringLiteral(" / Lower ") + g6(lower) + ARROW + verdict;
        }
    }
    if (item_flag(item, "vol_enabled")) {
        const int p = item_int(item, "vol_avg_period");
        const double volume = last_value(t.volume);
        const double average = tail_mean(t.volume, p);
        // A not-a-number average counts as non-zero, so it gives a not-a-number ratio as well.
        const double ratio = average != 0 ? volume / average : NaN;
        if (std::isnan(ratio)) {
            lines << QStringLiteral("Volume: not enough data");
        } else {
            // The period is joined without a space. For example, a volume of 150 over an average
            // of 100 with p = 20 gives a ratio of 1.5, printed as "150%" and "above AVG20". A
            // ratio of exactly 1 reads "below AVG".
            const QString verdict = (ratio > 1 ? QStringLiteral("above AVG") : QStringLiteral("below AVG")) +
                                    QString::number(p);
            lines << QStringLiteral("Volume (latest candle): ") + f4(volume) + QStringLiteral("  (Avg: ") +
                         f4(average) + QStringLiteral(", ") + f0(ratio * 100) + QStringLiteral("%)") + ARROW +
                         verdict;
        }
    }
    return lines;
}

}  // namespace

// Fetches synchronously on the GUI thread, so the window is frozen until the exchange answers. Any
// exception is turned into one error dialog, and the chart is cleared when that happens.
void MainWindow::on_get_info() {
    const WatchlistItem item = _panel_to_item();
    if (item_text(item, "symbol").empty()) {
        QMessageBox::warning(this, QStringLiteral("Missing Information"),
                             QStringLiteral("Enter a trading pair symbol, e.g. BTC/USDT."));
        return;
    }

    // The button stays disabled while the fetch blocks, so a second report cannot start before
    // this one ends.
    btn_get_info->setEnabled(false);
    btn_get_info->setText(QStringLiteral("Loading..."));
    QApplication::processEvents();  // one pass, so the button shows "Loading..." while the fetch blocks

    // The error is kept and reported after the try block, so both catch branches share the chart
    // clearing and the dialog.
    std::optional<QString> failure;
    try {
        const std::unique_ptr<MarketDataClient> exchange = exchange_factory(item_text(item, "exchange_id"));
        if (!exchange) throw std::runtime_error("no market-data client for " + item_text(item, "exchange_id"));
        const int limit = compute_needed_candles(item);
        auto table = std::make_shared<CandleTable>(
            fetch_ohlcv_df(*exchange, item_text(item, "symbol"), item_text(item, "timeframe"), limit));

        // drop_forming_candle may shorten the table, so the size check comes after it.
        drop_forming_candle(*table, item);
        // With at least five rows left, the back() reads below always have an element.
        if (table->size() < 5) throw std::runtime_error("Not enough candle data returned by the exchange.");

        // The last remaining close is the price for the header and for every verdict below.
        const double price = table->close.back();
        QStringList lines;
        lines << QStringLiteral("=== ") + QString::fromStdString(item_label(item)) + QStringLiteral(" ===")
              << QStringLiteral("Current price: ") + g6(price)
              << QStringLiteral("Most recent candle time: ") + QString::fromStdString(format_ts(table->ts.back()))
              << QString();

        // The series is built once and shared by the chart and the report. It stays null when MA
        // is off.
        std::shared_ptr<const Series> ma_series;
        if (item_flag(item, "ma_enabled"))
            ma_series = std::make_shared<const Series>(calc_ma(table->close, item_int(item, "ma_period")));
        // The chart gets its data before the text is built. If building the text throws, the catch
        // clears the chart again and the result area keeps its earlier text.
        chart_widget->set_data(table, ma_series);

        lines << indicator_lines(item, *table, price, ma_series);
        result_area->setPlainText(lines.join(QLatin1Char('\n')));
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }

    if (failure) {
        chart_widget->clear_data();
        QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("Failed to fetch data: ") + *failure);
    }

    // This is reached after success and after failure alike, so the button never stays disabled.
    btn_get_info->setEnabled(true);
    btn_get_info->setText(GET_INFO_TEXT);
}

}  // namespace velquist
