// GET INFO on the real window against a loopback exchange: the report, the chart, the error path.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "analysis/indicators.h"
#include "app/window_test_support.h"
#include "support/exchange_answers.h"
#include "support/fake_market_client.h"
#include "support/loopback_server.h"

namespace velquist {
namespace {

using testing::BoxAnswerer;
using testing::WindowFixture;

// The idle label; expect_button_idle compares against it after every run, whether it succeeded or
// failed.
const QString GET_INFO = QStringLiteral("🔍 GET INFO");

// Formats with six significant digits, as the report prints price, MA, MACD and band values; for
// example 2000000 becomes "2e+06".
QString g6(double v) { return QString::asprintf("%.6g", v); }

// Each test gets a window bound to its own loopback exchange; the client factory records the
// button state and counts the clients made.
class GetInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The window calls this factory from inside GET INFO, so reading the button here sees it
        // mid-request. Zero request spacing keeps tests from waiting between calls.
        fixture.open([this](const std::string& id) {
            // What the window shows while the request runs.
            button_text_during_request = fixture.window->btn_get_info->text();
            button_enabled_during_request = fixture.window->btn_get_info->isEnabled();
            ++clients_made;
            ExchangeOptions options;
            options.base_url = exchange.base_url();
            options.request_spacing = std::chrono::milliseconds(0);
            return make_exchange(id, options);
        });
        // A fixed nonzero size means chart_is_empty inspects real pixels; on an empty image it
        // would pass vacuously.
        window().chart_widget->resize(400, 300);
    }

    MainWindow& window() { return *fixture.window; }

    // Each call replaces the klines answer, which FailureAfterSuccess relies on when it swaps in
    // an error.
    void serve_candles(const std::vector<OhlcvRow>& rows) {
        exchange.serve("/api/v3/klines", 200, test::candles_answer("binance", rows));
    }

    // Selects by item data, not by visible text; an unknown mode gives findData -1, which clears
    // the selection.
    void set_candle_mode(const char* mode) {
        window().cmb_candle_mode->setCurrentIndex(window().cmb_candle_mode->findData(QString::fromLatin1(mode)));
    }

    // Tests switch all five off, then turn on only the boxes their case examines.
    void switch_indicators(bool on) {
        for (QCheckBox* box : {window().chk_rsi, window().chk_ma, window().chk_macd, window().chk_bb, window().chk_vol})
            box->setChecked(on);
    }

    // Runs GET INFO with every message box answered; gives what the boxes said.
    std::vector<testing::SeenBox> get_info() {
        // The answerer lives only for this call, so it catches exactly the boxes GET INFO raises;
        // success means the returned list is empty.
        BoxAnswerer answerer;
        window().on_get_info();
        return answerer.boxes();
    }

    // An empty chart is its background alone.
    bool chart_is_empty() {
        const QImage image = window().chart_widget->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != CandlestickChartWidget::BG_COLOR) return false;
        return true;
    }

    QString report() { return window().result_area->toPlainText(); }

    void expect_button_idle() {
        EXPECT_TRUE(window().btn_get_info->isEnabled());
        EXPECT_EQ(window().btn_get_info->text(), GET_INFO);
    }

    test::LoopbackServer exchange;
    WindowFixture fixture;
    QString button_text_during_request;
    // Starts true, so a run that never reached the factory cannot pass the "disabled during the
    // request" check.
    bool button_enabled_during_request = true;
    // Zero proves no client was made; two after two runs proves each request gets a fresh client.
    int clients_made = 0;
};

TEST_F(GetInfoTest, ReportForAKnownTableOnAViewOnlyTimeframe) {
    std::vector<double> closes, volumes;
    for (int i = 0; i < 40; ++i) {
        closes.push_back(100 + 3 * std::sin(i) + 0.2 * i);
        volumes.push_back(i == 39 ? 25.0 : 10.0);
    }
    serve_candles(candle_rows(closes, volumes));
    // The spaces and lower case check trimming and upper-casing: the request goes out as ETHUSDT
    // and the header reads ETH/USDT.
    window().inp_symbol->setText(QStringLiteral("  eth/usdt "));
    window().cmb_tf->setCurrentText(QStringLiteral("1m"));
    // Open mode keeps the forming candle, so the reported price is closes.back().
    set_candle_mode("open");
    // This width shows in the band line as "2.5σ".
    window().spn_bb_std->setValue(2.5);

    EXPECT_TRUE(get_info().empty());

    // One fresh client, one request for the trimmed, upper-cased pair with the needed candle count.
    EXPECT_EQ(clients_made, 1);
    EXPECT_EQ(button_text_during_request, QStringLiteral("Loading..."));
    EXPECT_FALSE(button_enabled_during_request);
    ASSERT_EQ(exchange.request_count(), 1u);
    const auto request = exchange.last_request();
    EXPECT_EQ(request.param("symbol"), "ETHUSDT");
    EXPECT_EQ(request.param("interval"), "1m");
    EXPECT_EQ(request.param("limit"), "301");

    // Expected values come from the same indicator functions, so the test checks the report's
    // wording, formatting and verdicts rather than the arithmetic.
    const double price = closes.back();
    const double rsi = calc_rsi(closes, 14).back();
    const double ma = calc_ma(closes, 20).back();
    const MacdSeries macd = calc_macd(closes, 12, 26, 9);
    const BollingerSeries bb = calc_bb(closes, 20, 2.5);
    // Forty candles must warm every indicator, or the lines would read "not enough data" instead
    // of values.
    ASSERT_FALSE(std::isnan(rsi) || std::isnan(ma) || std::isnan(macd.hist.back()) || std::isnan(bb.upper.back()));
    // Strict comparisons, as the window uses; an RSI of exactly 70 is neutral.
    const QString rsi_verdict = rsi > 70 ? "OVERBOUGHT" : rsi < 30 ? "OVERSOLD" : "neutral";
    const QString ma_verdict = price > ma ? "price ABOVE MA (uptrend)" : "price BELOW MA (downtrend)";
    const QString macd_verdict =
        macd.hist.back() > 0 ? "MACD ABOVE Signal (bullish)" : "MACD BELOW Signal (bearish)";
    const QString bb_verdict = price > bb.upper.back()   ? "price ABOVE upper band"
                               : price < bb.lower.back() ? "price BELOW lower band"
                                                         : "price inside the bands";
    const QStringList expected = {
        "=== ETH/USDT (binance, 1m) ===",
        "Current price: " + g6(price),
        // 39 hours after 2023-11-14 22:13:20, in UTC.
        "Most recent candle time: 2023-11-16 13:13:20",
        "",
        "RSI(14): " + QString::asprintf("%.2f", rsi) + "  → " + rsi_verdict,
        "MA(20): " + g6(ma) + "  → " + ma_verdict,
        "MACD: " + g6(macd.macd.back()) + "  Signal: " + g6(macd.signal.back()) + "  Hist: " + g6(macd.hist.back()) +
            "  → " + macd_verdict,
        "Bollinger Bands(20, 2.5σ): Upper " + g6(bb.upper.back()) + " / Mid " + g6(bb.middle.back()) + " / Lower " +
            g6(bb.lower.back()) + "  → " + bb_verdict,
        // Average of the last 20 volumes: (19 × 10 + 25) / 20 = 10.75; 25 / 10.75 = 232.6 %.
        "Volume (latest candle): 25.0000  (Avg: 10.7500, 233%)  → above AVG20",
    };
    EXPECT_EQ(report(), expected.join('\n'));
    EXPECT_FALSE(chart_is_empty());
    expect_button_idle();
}

TEST_F(GetInfoTest, ClosedModeReportsTheLastFinishedCandle) {
    // The sixth close is the forming candle. Closed mode must ignore it; open mode shows it as
    // "2e+06".
    serve_candles(candle_rows({1, 2, 3, 4, 5, 2'000'000}));
    // With every indicator off, the report is only the header, price and time, ending with a
    // newline.
    switch_indicators(false);

    // Closed mode (the panel's initial mode) drops the forming candle: price and time are the fifth's.
    EXPECT_TRUE(get_info().empty());
    // The fifth candle is four hours after the first at 22:13:20, hence 02:13:20 the next day.
    EXPECT_EQ(report(), "=== BTC/USDT (binance, 1h) ===\nCurrent price: 5\nMost recent candle time: 2023-11-15 02:13:20\n");

    set_candle_mode("open");
    EXPECT_TRUE(get_info().empty());
    EXPECT_EQ(report(),
              "=== BTC/USDT (binance, 1h) ===\nCurrent price: 2e+06\nMost recent candle time: 2023-11-15 03:13:20\n");
    EXPECT_FALSE(chart_is_empty());
}

TEST_F(GetInfoTest, FiveCandlesAreTooFewOnlyInClosedMode) {
    // Five rows pass in open mode but fail in closed mode, where the forming one is dropped.
    serve_candles(candle_rows({10, 11, 12, 13, 14}));

    auto boxes = get_info();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_EQ(boxes[0].text, "Failed to fetch data: Not enough candle data returned by the exchange.");
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    // The failure writes no report here, and the chart stays empty.
    EXPECT_EQ(report(), "");
    EXPECT_TRUE(chart_is_empty());
    expect_button_idle();

    set_candle_mode("open");
    EXPECT_TRUE(get_info().empty());
    // Too few closes for RSI, MA and the bands: their lines say so. MACD has no warm-up; a volume ratio
    // of exactly 1 is "below".
    const MacdSeries macd = calc_macd({10, 11, 12, 13, 14});
    const QStringList expected = {
        "=== BTC/USDT (binance, 1h) ===",
        "Current price: 14",
        "Most recent candle time: 2023-11-15 02:13:20",
        "",
        "RSI(14): not enough data",
        "MA(20): not enough data",
        "MACD: " + g6(macd.macd.back()) + "  Signal: " + g6(macd.signal.back()) + "  Hist: " + g6(macd.hist.back()) +
            "  → MACD ABOVE Signal (bullish)",
        "Bollinger Bands(20, 2.0σ): not enough data",
        "Volume (latest candle): 100.0000  (Avg: 100.0000, 100%)  → below AVG20",
    };
    EXPECT_EQ(report(), expected.join('\n'));
}

// Verdicts compare strictly: a value on the threshold takes the second verdict.
TEST_F(GetInfoTest, ValuesOnTheThresholdsGetTheStrictVerdicts) {
    // One row per boundary: the closes and volumes to serve, the boxes switched on, and the lines
    // expected after the header.
    struct Case {
        const char* name;
        std::vector<double> closes, volumes;
        std::vector<QCheckBox*> switched_on;
        QStringList lines;  // after the header
    };
    // A flat close gives MA = price, a histogram of 0 and bands on the price; closes that never fall
    // leave RSI undefined, and a zero volume average leaves the ratio undefined.
    const std::vector<double> flat(30, 100.0);
    // After 13 unchanged closes, a rise of 98 and a fall of 39 give an RSI of exactly 70; 6 and 13, 30.
    std::vector<double> rsi_70(14, 1000.0), rsi_30(14, 1000.0);
    rsi_70.insert(rsi_70.end(), {1098, 1059});
    rsi_30.insert(rsi_30.end(), {1006, 993});
    // Exact equality guards the boundary: if rounding moved RSI off 70, the case would no longer
    // test the threshold.
    ASSERT_EQ(calc_rsi(rsi_70, 14).back(), 70.0);
    ASSERT_EQ(calc_rsi(rsi_30, 14).back(), 30.0);
    const Case cases[] = {
        {"flat",
         flat,
         std::vector<double>(30, 0.0),
         {window().chk_rsi, window().chk_ma, window().chk_macd, window().chk_bb, window().chk_vol},
         {"RSI(14): not enough data", "MA(20): 100  → price BELOW MA (downtrend)",
          "MACD: 0  Signal: 0  Hist: 0  → MACD BELOW Signal (bearish)",
          "Bollinger Bands(20, 2.0σ): Upper 100 / Mid 100 / Lower 100  → price inside the bands",
          "Volume: not enough data"}},
        {"RSI 70", rsi_70, {}, {window().chk_rsi}, {"RSI(14): 70.00  → neutral"}},
        {"RSI 30", rsi_30, {}, {window().chk_rsi}, {"RSI(14): 30.00  → neutral"}},
    };
    // Open mode, so every served candle counts.
    set_candle_mode("open");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve_candles(candle_rows(c.closes, c.volumes));
        // The window is reused across cases, so every box is reset before this case switches its
        // own on.
        switch_indicators(false);
        for (QCheckBox* box : c.switched_on) box->setChecked(true);
        ASSERT_TRUE(get_info().empty());
        // mid(4) skips the header, price, time and blank line.
        EXPECT_EQ(report().split('\n').mid(4), c.lines);
    }
}

TEST_F(GetInfoTest, FailureAfterSuccessKeepsTheReportAndEmptiesTheChart) {
    std::vector<double> closes;
    for (int i = 0; i < 60; ++i) closes.push_back(50 + i % 7);
    serve_candles(candle_rows(closes));
    ASSERT_TRUE(get_info().empty());
    const QString first_report = report();
    ASSERT_FALSE(first_report.isEmpty());
    ASSERT_FALSE(chart_is_empty());

    // An exchange error body with status 400; its message must pass through into the box text.
    exchange.serve("/api/v3/klines", 400, R"({"code":-1121,"msg":"Invalid symbol."})");
    auto boxes = get_info();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_TRUE(boxes[0].text.startsWith("Failed to fetch data: ")) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("Invalid symbol")) << boxes[0].text.toStdString();
    // The failed request leaves the earlier report untouched but clears the chart.
    EXPECT_EQ(report(), first_report);
    EXPECT_TRUE(chart_is_empty());
    expect_button_idle();
    EXPECT_EQ(clients_made, 2);  // a new client per request
}

TEST_F(GetInfoTest, EmptySymbolIsRefusedBeforeAnyRequest) {
    // Pre-filled so the test can show the refusal leaves the report as it was.
    window().result_area->setPlainText("earlier report");
    window().inp_symbol->setText("   ");

    auto boxes = get_info();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Missing Information");
    EXPECT_EQ(boxes[0].text, "Enter a trading pair symbol, e.g. BTC/USDT.");
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    // The symbol is checked before the factory runs, so no client or request exists.
    EXPECT_EQ(clients_made, 0);
    EXPECT_EQ(exchange.request_count(), 0u);
    EXPECT_EQ(report(), "earlier report");
    expect_button_idle();
}

// The shown window lays the chart out beside the report and draws the candles. With VELQUIST_SCREENSHOT
// set to a file name, the window is also saved there (scripts/screenshot_get_info.sh runs this under Xvfb
// with real fonts).
TEST_F(GetInfoTest, TheShownWindowDrawsTheCandlesBesideTheReport) {
    std::vector<double> closes, volumes;
    // A fixed seed and a linear congruential step make the 300 candles the same on every run.
    std::uint32_t seed = 20240501;
    double close = 3100;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits scaled into [0, 1), minus 0.48, times 14 give a step between -6.72 and
        // +7.28, a slight upward drift.
        close += (static_cast<double>(seed >> 8) / (1u << 24) - 0.48) * 14;
        // Rounds the close to two decimals.
        closes.push_back(std::round(close * 100) / 100);
        // Volume is 800 plus an offset below 613, with candle 298 raised by 1500.
        volumes.push_back(800 + (i * 7919 % 613) + (i == 298 ? 1500 : 0));
    }
    // Start time and a 4-hour spacing in milliseconds match the 4h timeframe asked for below.
    serve_candles(candle_rows(closes, volumes, 1'714'500'000'000, 4 * 3'600'000));
    window().on_add_watch();  // BTC/USDT, 1h
    window().inp_symbol->setText("ETH/USDT");
    window().cmb_tf->setCurrentText("4h");
    // Two watchlist rows give the shown window a filled table beside the report.
    window().on_add_watch();

    window().show();
    // Waits until the window is mapped, so the layout has its real sizes before drawing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    EXPECT_TRUE(get_info().empty());
    // Lets pending paint events run so the grab shows the drawn chart.
    QApplication::processEvents();

    const QImage chart = window().chart_widget->grab().toImage();
    ASSERT_GT(chart.width(), 200);
    // Counts only pixels exactly equal to the candle colours; both counts above zero mean both
    // rising and falling candles were drawn.
    int bullish = 0, bearish = 0;
    for (int y = 0; y < chart.height(); ++y)
        for (int x = 0; x < chart.width(); ++x) {
            const QColor pixel = chart.pixelColor(x, y);
            bullish += pixel == CandlestickChartWidget::BULLISH;
            bearish += pixel == CandlestickChartWidget::BEARISH;
        }
    EXPECT_GT(bullish, 0);
    EXPECT_GT(bearish, 0);
    EXPECT_TRUE(report().startsWith("=== ETH/USDT (binance, 4h) ==="));

    // The screenshot is saved only when the variable names a file.
    if (const QString path = qEnvironmentVariable("VELQUIST_SCREENSHOT"); !path.isEmpty()) {
        EXPECT_TRUE(window().grab().save(path)) << path.toStdString();
    }
}

}  // namespace
}  // namespace velquist
