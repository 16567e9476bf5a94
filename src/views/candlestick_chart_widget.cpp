/*
 * Paints a candlestick chart of the newest rows of a shared CandleTable, with an optional
 * moving-average line drawn over the same slots. set_data and clear_data only swap the shared
 * pointers and ask for a repaint, and paintEvent does all the work on each repaint. It cuts the
 * table to its last CHART_CANDLE_COUNT rows and finds a price range over the drawable candles and
 * the MA. It then draws the grid with right-hand price labels, then the candles, then the MA as a
 * polyline broken at its gaps.
 */
#include "views/candlestick_chart_widget.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QFont>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QRectF>

#include "analysis/number_format.h"

namespace velquist {

QString format_price_label(double price) { return QString::fromStdString(format_g6(price)); }

CandlestickChartWidget::CandlestickChartWidget(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(160);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize CandlestickChartWidget::sizeHint() const { return QSize(600, 220); }

// Both pointers are replaced together, so a call without a series also drops an earlier MA line;
// update() only schedules a repaint.
void CandlestickChartWidget::set_data(std::shared_ptr<const CandleTable> df, std::shared_ptr<const Series> ma_series) {
    _df = std::move(df);
    _ma_series = std::move(ma_series);
    update();
}

void CandlestickChartWidget::clear_data() {
    _df.reset();
    _ma_series.reset();
    update();
}

void CandlestickChartWidget::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // With antialiasing off, fractional coordinates are drawn snapped to whole pixels rather than
    // blended.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(rect(), BG_COLOR);

    if (!_df) return;
    const CandleTable& df = *_df;
    // Only the price columns are drawn; a ragged table is cut to what all four hold.
    const std::size_t rows = std::min({df.open.size(), df.high.size(), df.low.size(), df.close.size()});
    // Fewer than two rows paint only the background; past this point count is at least 2, and the
    // slot width later divides by it.
    if (rows < 2) return;

    // Start of the visible tail: 200 rows give first 140 and count 60, while 45 rows give first 0
    // and count 45.
    const std::size_t first = rows > CHART_CANDLE_COUNT ? rows - CHART_CANDLE_COUNT : 0;
    const int count = static_cast<int>(rows - first);

    // The MA tail is cut on its own and paired with the candles by position.
    const double* ma = nullptr;
    int ma_count = 0;
    if (_ma_series) {
        const std::size_t m = _ma_series->size();
        const std::size_t ma_first = m > CHART_CANDLE_COUNT ? m - CHART_CANDLE_COUNT : 0;
        ma = _ma_series->data() + ma_first;
        // The MA is aligned from the left of the visible tail: a 30-value series under 60 candles
        // covers slots 0 to 29, and a 200-value series supplies its last 60 values.
        ma_count = std::min(static_cast<int>(m - ma_first), count);
    }

    auto placeable = [&](int i) {
        const std::size_t r = first + i;
        return std::isfinite(df.open[r]) && std::isfinite(df.high[r]) && std::isfinite(df.low[r]) &&
               std::isfinite(df.close[r]);
    };

    double max_price = -INFINITY;
    double min_price = INFINITY;
    for (int i = 0; i < count; ++i) {
        if (!placeable(i)) continue;
        max_price = std::max(max_price, df.high[first + i]);
        min_price = std::min(min_price, df.low[first + i]);
    }
    for (int i = 0; i < ma_count; ++i) {
        if (!std::isfinite(ma[i])) continue;
        max_price = std::max(max_price, ma[i]);
        min_price = std::min(min_price, ma[i]);
    }
    if (!std::isfinite(max_price) || !std::isfinite(min_price)) return;  // nothing that can be placed

    // A flat range is widened by one each way, so prices all at 50 are scaled over 49 to 51.
    if (max_price == min_price) {
        max_price += 1;
        min_price -= 1;
    }
    // 8% headroom on each side: a 100 to 200 range is scaled over 92 to 208.
    const double margin = (max_price - min_price) * 0.08;
    const double top_price = max_price + margin;
    const double bottom_price = min_price - margin;
    // The floor keeps the division in y_for finite.
    const double price_range = std::max(top_price - bottom_price, 1e-9);

    const int w = width();
    const int h = height();
    // AXIS_WIDTH pixels on the right are kept for the labels, but the plot is never narrower than
    // 10 pixels.
    const int plot_w = std::max(w - AXIS_WIDTH, 10);
    // Screen y grows downwards, so bottom_price maps to h and top_price to 0.
    auto y_for = [&](double price) { return h - (price - bottom_price) / price_range * h; };

    QFont font = painter.font();
    font.setPointSize(8);
    painter.setFont(font);

    for (const double frac : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        const double y = h * frac;
        painter.setPen(QPen(GRID_COLOR, 1));
        painter.drawLine(QLineF(0, y, plot_w, y));
        const double price_at = top_price - (top_price - bottom_price) * frac;
        painter.setPen(AXIS_TEXT_COLOR);
        // The top label sits 10 px below its line so it stays inside the widget, the bottom label
        // 3 px above its line, and the others 3 px below theirs.
        const double text_y = frac == 0.0 ? y + 10 : frac == 1.0 ? y - 3 : y + 3;
        painter.drawText(QPointF(plot_w + 6, text_y), format_price_label(price_at));
    }

    const double slot_width = static_cast<double>(plot_w) / count;
    const double body_width = std::max(slot_width * 0.6, 1.0);
    auto centre_x = [&](int i) { return slot_width * i + slot_width / 2; };

    for (int i = 0; i < count; ++i) {
        if (!placeable(i)) continue;
        const std::size_t r = first + i;
        const double open = df.open[r], close = df.close[r];
        // A candle that closes exactly at its open counts as bullish.
        const QColor& colour = close >= open ? BULLISH : BEARISH;
        const double cx = centre_x(i);

        painter.setPen(QPen(colour, 1));
        painter.drawLine(QLineF(cx, y_for(df.high[r]), cx, y_for(df.low[r])));

        const double body_top = y_for(std::max(open, close));
        const double body_bottom = y_for(std::min(open, close));
        // Bodies are at least 1 px tall, so a candle whose open equals its close still shows.
        painter.fillRect(QRectF(cx - body_width / 2, body_top, body_width, std::max(body_bottom - body_top, 1.0)),
                         colour);
    }

    if (!ma) return;
    painter.setPen(QPen(MA_COLOR, 1.5));
    std::vector<QPointF> run;
    auto flush = [&] {
        for (std::size_t k = 1; k < run.size(); ++k) painter.drawLine(run[k - 1], run[k]);
        run.clear();
    };
    // Any non-finite MA value ends the current run; a run of a single point draws no segment, so
    // an isolated value stays invisible.
    for (int i = 0; i < count; ++i) {
        // Positions past the end of a short series count as undefined.
        const double v = i < ma_count ? ma[i] : NAN;
        if (!std::isfinite(v)) {
            flush();
        } else {
            run.emplace_back(centre_x(i), y_for(v));
        }
    }
    // Draws the run still open at the right edge.
    flush();
}

}  // namespace velquist
