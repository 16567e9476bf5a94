/*
 * Checks CandlestickChartWidget by rendering it into images and testing pixel colours at positions
 * worked out from the geometry the chart is expected to use. make_table builds one-minute candles
 * from open/high/low/close rows, render paints the widget over a magenta fill, and Scale
 * recomputes price rows and candle columns from the bounds a test expects. The tests cover size
 * policy, empty states, body and wick placement, the moving-average line, the 60-row window, axis
 * labels, narrow widths, rows without prices and the chart's own share of the data.
 */
#include "views/candlestick_chart_widget.h"

#include <cmath>
#include <memory>
#include <vector>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSizePolicy>
#include <gtest/gtest.h>

namespace velquist {
namespace {

using Chart = CandlestickChartWidget;

struct Ohlc {
    double open, high, low, close;
};

std::shared_ptr<const CandleTable> make_table(const std::vector<Ohlc>& rows) {
    auto table = std::make_shared<CandleTable>();
    // Timestamps start at a fixed ms value and step one minute; volume is fixed at 1 because no
    // test depends on it.
    std::int64_t ts = 1'700'000'000'000;
    for (const Ohlc& r : rows) {
        table->ts.push_back(ts);
        ts += 60'000;
        table->open.push_back(r.open);
        table->high.push_back(r.high);
        table->low.push_back(r.low);
        table->close.push_back(r.close);
        table->volume.push_back(1.0);
    }
    return table;
}

QImage render(Chart& chart, int w, int h) {
    chart.resize(w, h);
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::magenta);  // anything the chart leaves unpainted shows up
    chart.render(&image);
    return image;
}

// Exact comparison, so antialiased pixels of a similar colour do not count.
bool is(const QImage& image, int x, int y, const QColor& colour) { return image.pixel(x, y) == colour.rgb(); }

int count_in_column(const QImage& image, int x, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) n += is(image, x, y, colour);
    return n;
}

int count_in_image(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int x = 0; x < image.width(); ++x) n += count_in_column(image, x, colour);
    return n;
}

// Where the chart puts a price and a candle, given the bounds a test expects it to find.
struct Scale {
    int w, h, count;
    double max_price, min_price;

    // The price range is padded by 8% of its span on each side: bounds 8..16 become 7.36..16.64.
    double top() const { return max_price + (max_price - min_price) * 0.08; }
    double bottom() const { return min_price - (max_price - min_price) * 0.08; }
    // Maps price to pixel row with row 0 at the top: with h=200 and bounds 8..16, price 12 lands
    // at (12-7.36)/9.28 = 0.5 of the height, row 100.
    double y(double price) const { return h - (price - bottom()) / (top() - bottom()) * h; }
    // The plot keeps at least 10 pixels after the price-axis strip is taken off.
    int plot_w() const { return std::max(w - Chart::AXIS_WIDTH, 10); }
    // Candles share the plot width in equal slots, and cx is the centre of slot i.
    double slot() const { return static_cast<double>(plot_w()) / count; }
    double cx(int i) const { return slot() * i + slot() / 2; }
    // A body spans 60% of its slot, at least 1 pixel, centred on cx.
    double body_half() const { return std::max(slot() * 0.6, 1.0) / 2; }
};

TEST(CandlestickChartWidget, SizesAndPolicy) {
    Chart chart;
    EXPECT_EQ(chart.sizeHint(), QSize(600, 220));
    EXPECT_EQ(chart.minimumHeight(), 160);
    EXPECT_EQ(chart.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(chart.sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
}

TEST(CandlestickChartWidget, BackgroundOnlyWithoutTwoRows) {
    const struct {
        const char* name;
        void (*setup)(Chart&);
    } cases[] = {
        {"new widget", [](Chart&) {}},
        {"null table", [](Chart& c) { c.set_data(nullptr); }},
        {"empty table", [](Chart& c) { c.set_data(make_table({})); }},
        {"one row", [](Chart& c) { c.set_data(make_table({{10, 12, 9, 11}}), std::make_shared<Series>(Series{11})); }},
        {"cleared",
         [](Chart& c) {
             c.set_data(make_table({{10, 12, 9, 11}, {11, 13, 10, 12}}), std::make_shared<Series>(Series{11, 12}));
             c.clear_data();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Chart chart;
        c.setup(chart);
        const QImage image = render(chart, 300, 200);
        // Every pixel must be background: nothing is drawn, and none of the magenta fill is left
        // showing.
        EXPECT_EQ(count_in_image(image, Chart::BG_COLOR), 300 * 200);
    }
}

TEST(CandlestickChartWidget, DrawsBullishBearishAndFlatBodiesWhereThePricesFall) {
    Chart chart;
    // Bounds 8..16 from the highs and lows.
    chart.set_data(make_table({
        {10, 15, 9, 14},   // bullish
        {14, 16, 10, 11},  // bearish
        {12, 13, 11, 12},  // close == open: bullish, 1-pixel body
        {11, 14, 8, 13},   // bullish
    }));
    const Scale s{260, 200, 4, 16, 8};
    const QImage image = render(chart, s.w, s.h);

    struct BodyCase {
        int i;
        double top_price, bottom_price, high, low;
        QColor colour;
    };
    for (const BodyCase& c : {BodyCase{0, 14, 10, 15, 9, Chart::BULLISH}, BodyCase{1, 14, 11, 16, 10, Chart::BEARISH},
                              BodyCase{3, 13, 11, 14, 8, Chart::BULLISH}}) {
        SCOPED_TRACE(c.i);
        // Checks are taken at the body's middle row so that rounding at its top and bottom edges
        // cannot matter.
        const int mid_y = static_cast<int>((s.y(c.top_price) + s.y(c.bottom_price)) / 2);
        // Two pixels inside and outside the body's right edge pin its width to within rounding.
        const int inside_x = static_cast<int>(s.cx(c.i) + s.body_half() - 2);
        const int outside_x = static_cast<int>(s.cx(c.i) + s.body_half() + 2);
        EXPECT_TRUE(is(image, static_cast<int>(s.cx(c.i)), mid_y, c.colour));
        EXPECT_TRUE(is(image, inside_x, mid_y, c.colour));
        EXPECT_FALSE(is(image, outside_x, mid_y, c.colour));
        // The wick runs from high to low through the body's centre only.
        const int wick_y = static_cast<int>((s.y(c.high) + s.y(c.top_price)) / 2);
        EXPECT_TRUE(is(image, static_cast<int>(s.cx(c.i)), wick_y, c.colour));
        EXPECT_FALSE(is(image, inside_x, wick_y, c.colour));
        // Body height: rows of the body colour beside the wick.
        EXPECT_NEAR(count_in_column(image, inside_x, c.colour), s.y(c.bottom_price) - s.y(c.top_price), 1.0);
    }

    // close == open: one bullish row beside the wick, at the price's row.
    const int beside_wick = static_cast<int>(s.cx(2) + s.body_half() - 2);
    EXPECT_EQ(count_in_column(image, beside_wick, Chart::BULLISH), 1);
    int row = -1;
    for (int y = 0; y < s.h; ++y)
        if (is(image, beside_wick, y, Chart::BULLISH)) row = y;
    // The single body row must sit within a pixel of price 12's row.
    EXPECT_NEAR(row, s.y(12), 1.0);
}

TEST(CandlestickChartWidget, MaLineIsDrawnOnTopAndBrokenAtNaN) {
    Chart chart;
    const std::vector<Ohlc> rows(7, Ohlc{11, 12, 10, 11.5});
    // 30 lies above every high: it must widen the bounds so the line stays inside the widget.
    // Position 4 is a lone defined value: it draws nothing but still counts for the bounds (6 < every low).
    const Series ma{NaN, 30, 30, NaN, 6, NaN, NaN};
    chart.set_data(make_table(rows), std::make_shared<Series>(ma));
    // The bounds 6..30 come from the MA values, not from the candles' range of 10..12.
    const Scale s{480, 200, 7, 30, 6};
    const QImage image = render(chart, s.w, s.h);

    const int line_y = static_cast<int>(s.y(30));
    // The line at 30 must stay inside the image, a few rows below the top thanks to the 8%
    // padding.
    ASSERT_GT(line_y, 2);
    bool on_path = false;
    // Probes the midpoint between points 1 and 2, one row either way, to allow for the pen's
    // rounding.
    for (int y = line_y - 1; y <= line_y + 1; ++y) on_path |= is(image, static_cast<int>((s.cx(1) + s.cx(2)) / 2), y, Chart::MA_COLOR);
    EXPECT_TRUE(on_path);

    // Nothing of the line left of point 1, right of point 2 (the break), or at the lone point 4.
    for (int x = 0; x < s.w; ++x) {
        // Skips the columns the segment from point 1 to point 2 may touch, widened by 2 pixels for
        // the pen.
        if (x >= s.cx(1) - 2 && x <= s.cx(2) + 2) continue;
        EXPECT_EQ(count_in_column(image, x, Chart::MA_COLOR), 0) << "x=" << x;
    }
    // The candles sit where bounds 6..30 put them: the line would move them if the lone value were ignored.
    EXPECT_TRUE(is(image, static_cast<int>(s.cx(4) + s.body_half() - 2),
                   static_cast<int>((s.y(11.5) + s.y(11)) / 2), Chart::BULLISH));
}

TEST(CandlestickChartWidget, DrawsOnlyTheLastSixtyRowsAndMaValues) {
    std::vector<Ohlc> rows;
    rows.push_back({500, 520, 480, 490});  // oldest: bearish and far away, must be cut
    for (int i = 0; i < 60; ++i) rows.push_back({10, 20, 5, 15});
    // The MA is defined on every row, so only the 60-row cut can drop ma[0].
    Series ma(rows.size(), 12);
    ma[0] = 1000;  // would stretch the bounds if it were kept

    Chart chart;
    chart.set_data(make_table(rows), std::make_shared<Series>(ma));
    // Slots assume exactly 60 candles and bounds 5..20; keeping the old row would add a slot and
    // stretch the bounds to 480..520.
    const Scale s{660, 240, 60, 20, 5};
    const QImage image = render(chart, s.w, s.h);

    // No bearish pixel at all shows that the oldest row was cut.
    EXPECT_EQ(count_in_image(image, Chart::BEARISH), 0);
    const int body_y = static_cast<int>((s.y(15) + s.y(10)) / 2);
    for (int i : {0, 59}) {
        SCOPED_TRACE(i);
        // Both edges of the first and last bodies, 1 pixel inside, place candles 0 and 59 at the
        // slots of a 60-candle chart.
        EXPECT_TRUE(is(image, static_cast<int>(s.cx(i) - s.body_half() + 1), body_y, Chart::BULLISH));
        EXPECT_TRUE(is(image, static_cast<int>(s.cx(i) + s.body_half() - 1), body_y, Chart::BULLISH));
    }
    // The MA's last 60 values span all 60 slots at the level of 12.
    for (int x : {static_cast<int>(s.cx(0)) + 3, static_cast<int>(s.cx(59)) - 3}) {
        bool found = false;
        // Searches within a row of price 12's level near both ends of the plot.
        for (int y = static_cast<int>(s.y(12)) - 1; y <= static_cast<int>(s.y(12)) + 1; ++y) found |= is(image, x, y, Chart::MA_COLOR);
        EXPECT_TRUE(found) << "x=" << x;
    }
}

TEST(CandlestickChartWidget, PriceLabelFormatting) {
    // The first five prices are the axis levels of a flat market at 100: bounds 99..101 padded to
    // 98.84..101.16, in quarter steps of 0.58. The rest show six significant digits in the manner
    // of printf's %g, switching to exponent form for large and tiny values.
    const struct {
        double price;
        const char* text;
    } cases[] = {
        {100 + 1.16, "101.16"},
        {101.16 - 2.32 * 0.25, "100.58"},
        {101.16 - 2.32 * 0.5, "100"},
        {101.16 - 2.32 * 0.75, "99.42"},
        {100 - 1.16, "98.84"},
        {43251.987654, "43252"},
        {1234567.0, "1.23457e+06"},
        {0.000012345678, "1.23457e-05"},
        {0.5, "0.5"},
        {-3.25, "-3.25"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_price_label(c.price), QString::fromLatin1(c.text)) << c.price;
}

TEST(CandlestickChartWidget, FlatMarketDrawsItsFiveLabelsAndMidHeightBodies) {
    // A flat market at 100 is expected to get the bounds 99..101, which the Scale below assumes.
    const int w = 300, h = 200, plot_w = w - Chart::AXIS_WIDTH;
    Chart chart;
    chart.set_data(make_table(std::vector<Ohlc>(5, Ohlc{100, 100, 100, 100})));
    const QImage image = render(chart, w, h);

    // Every candle is a 1-pixel body at half height.
    const Scale s{w, h, 5, 101, 99};
    for (int i = 0; i < 5; ++i) {
        const int x = static_cast<int>(s.cx(i) + s.body_half() - 1);
        EXPECT_EQ(count_in_column(image, x, Chart::BULLISH), 1);
        // With the symmetric range 99..101, price 100 falls on row h/2 = 100.
        EXPECT_TRUE(is(image, x, h / 2, Chart::BULLISH));
    }

    // The axis strip must match the expected labels drawn with the same font at the same baselines.
    QImage expected(w, h, QImage::Format_ARGB32);
    // The expected axis is drawn on the background in 8-point text at x = plot_w + 6, with
    // baselines at 10 for the top label, 3 pixels below each quarter mark and 3 above the bottom.
    expected.fill(Chart::BG_COLOR);
    {
        QPainter p(&expected);
        QFont font = chart.font();
        font.setPointSize(8);
        p.setFont(font);
        p.setPen(Chart::AXIS_TEXT_COLOR);
        const struct {
            double y;
            const char* text;
        } labels[] = {{10, "101.16"}, {h * 0.25 + 3, "100.58"}, {h * 0.5 + 3, "100"}, {h * 0.75 + 3, "99.42"}, {h - 3.0, "98.84"}};
        for (const auto& l : labels) p.drawText(QPointF(plot_w + 6, l.y), QString::fromLatin1(l.text));
    }
    int text_pixels = 0;
    for (int y = 0; y < h; ++y)
        for (int x = plot_w + 1; x < w; ++x) {
            // The strip right of plot_w must match pixel for pixel, font rendering included.
            ASSERT_EQ(image.pixel(x, y), expected.pixel(x, y)) << "x=" << x << " y=" << y;
            text_pixels += !is(image, x, y, Chart::BG_COLOR);
        }
    // Guards against both strips being blank, which would match trivially.
    EXPECT_GT(text_pixels, 50);
}

TEST(CandlestickChartWidget, NarrowWidgetKeepsOneColumnBodiesInsideTheTenPixelPlot) {
    std::vector<Ohlc> rows;
    for (int i = 0; i < 60; ++i) rows.push_back({10, 12, 9, 11});
    Chart chart;
    chart.set_data(make_table(rows));
    // The test expects the plot to keep its 10-pixel minimum here, so 60 candles share 10 columns
    // and no bullish pixel may fall to the right of them.
    const QImage image = render(chart, 40, 200);
    for (int x = 0; x < 40; ++x) {
        if (x < 10) {
            EXPECT_GT(count_in_column(image, x, Chart::BULLISH), 0) << "x=" << x;
        } else {
            EXPECT_EQ(count_in_column(image, x, Chart::BULLISH), 0) << "x=" << x;
        }
    }
}

TEST(CandlestickChartWidget, SkipsCandlesWithoutPrices) {
    Chart chart;
    // The NaN row keeps its slot, making 3 slots, but draws nothing; the bounds 8..16 come from
    // the other two rows.
    chart.set_data(make_table({{10, 15, 9, 14}, {NaN, NaN, NaN, NaN}, {14, 16, 8, 11}}));
    const Scale s{360, 200, 3, 16, 8};
    const QImage image = render(chart, s.w, s.h);
    EXPECT_EQ(count_in_column(image, static_cast<int>(s.cx(1)), Chart::BULLISH), 0);
    EXPECT_EQ(count_in_column(image, static_cast<int>(s.cx(1)), Chart::BEARISH), 0);
    EXPECT_TRUE(is(image, static_cast<int>(s.cx(0)), static_cast<int>((s.y(14) + s.y(10)) / 2), Chart::BULLISH));
    EXPECT_TRUE(is(image, static_cast<int>(s.cx(2)), static_cast<int>((s.y(14) + s.y(11)) / 2), Chart::BEARISH));
}

TEST(CandlestickChartWidget, KeepsItsOwnShareOfTheData) {
    Chart chart;
    {
        auto table = make_table({{10, 15, 9, 14}, {14, 16, 10, 11}});
        auto ma = std::make_shared<Series>(Series{12, 13});
        chart.set_data(table, ma);
    }  // the caller's handles are gone; the chart still draws from its own
    const QImage image = render(chart, 260, 200);
    EXPECT_GT(count_in_image(image, Chart::BULLISH), 0);
    EXPECT_GT(count_in_image(image, Chart::MA_COLOR), 0);
}

}  // namespace
}  // namespace velquist
