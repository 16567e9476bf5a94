// The whole road of an alert: a pair added from the panel, the monitor started from the window against a
// loopback exchange, the alert in the log, the table and a loopback Telegram server; then the window
// closes while the monitor runs, and the configuration file keeps the entry.

#include <fstream>
#include <vector>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analysis/telegram.h"
#include "app/window_test_support.h"
#include "support/exchange_answers.h"
#include "support/fake_market_client.h"
#include "support/loopback_server.h"

namespace velquist {
namespace {

using testing::BoxAnswerer;
using testing::log_lines;
using testing::wait_until;
using testing::WindowFixture;

TEST(EndToEndTest, APriceAlertReachesTheLogTheTableAndTelegram) {
    std::vector<double> closes;
    for (int i = 0; i < 80; ++i) closes.push_back(64000 + 10 * (i % 9));
    closes.back() = 65432.1;  // the forming candle, dropped in closed mode
    closes[78] = 65123.4;     // the last finished candle: the price the monitor sees
    test::LoopbackServer exchange;
    exchange.serve("/api/v3/klines", 200, test::candles_answer("binance", candle_rows(closes)));

    test::LoopbackServer telegram;
    telegram.on_post("/bot.*/sendMessage", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"ok":true})", "application/json");
    });
    set_telegram_api_url(telegram.base_url());

    WindowFixture fixture;
    fixture.open([url = exchange.base_url()](const std::string& id) {
        ExchangeOptions options;
        options.base_url = url;
        options.request_spacing = std::chrono::milliseconds(0);
        return make_exchange(id, options);
    });
    MainWindow& window = *fixture.window;
    window.show();
    BoxAnswerer no_box_expected;

    window.chk_price_alert->setChecked(true);
    window.spn_price_max->setValue(65000);
    window.on_add_watch();
    window.inp_tg_token->setText("123456789:AAbbCCddEEffGGhhIIjjKKllMMnnOOppQQ");
    window.inp_tg_chat->setText("-100200300");
    window.btn_start_monitor->click();
    ASSERT_NE(window.monitor_thread, nullptr);

    const QString alert = "🔺 BTC/USDT (binance, 1h): price 65123.4 HAS EXCEEDED MAX (65000)";
    ASSERT_TRUE(wait_until([&] { return window.table->item(0, 5)->text() == "Price>MAX"; }));
    EXPECT_EQ(window.table->item(0, 3)->text(), "65123.4");
    EXPECT_EQ(window.table->item(0, 5)->foreground().color(), QColor("red"));
    const QStringList alert_lines = log_lines(window).filter("ALERT: ");
    ASSERT_EQ(alert_lines.size(), 1);
    EXPECT_TRUE(alert_lines[0].endsWith("] ALERT: " + alert + "  [✅ sent to Telegram]")) << alert_lines[0].toStdString();

    ASSERT_EQ(telegram.request_count(), 1u);
    const auto message = telegram.last_request();
    EXPECT_EQ(message.path, "/bot123456789:AAbbCCddEEffGGhhIIjjKKllMMnnOOppQQ/sendMessage");
    EXPECT_EQ(message.param("chat_id"), "-100200300");
    EXPECT_EQ(message.param("text"), alert.toStdString());
    EXPECT_EQ(exchange.last_request().param("symbol"), "BTCUSDT");

    // Closing while the monitor runs stops it and writes the file.
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(no_box_expected.boxes().empty());
    std::ifstream in(fixture.config_path.toStdString());
    const auto saved = nlohmann::ordered_json::parse(in);
    ASSERT_EQ(saved["watchlist"].size(), 1u);
    EXPECT_EQ(saved["watchlist"][0]["symbol"], "BTC/USDT");
    EXPECT_EQ(saved["watchlist"][0]["price_alert_enabled"], true);
    EXPECT_EQ(saved["watchlist"][0]["price_max"], 65000.0);
    EXPECT_EQ(saved["global"]["tg_chat_id"], "-100200300");

    set_telegram_api_url(DEFAULT_TELEGRAM_API_URL);
}

}  // namespace
}  // namespace velquist
