/*
 * These tests cover the market-data clients that make_exchange builds for each exchange id. The
 * parameterized suite serves each exchange's recorded answers from a LoopbackServer. It checks the
 * request path and parameters, the rows parsed oldest first, and the error kind and text for
 * unknown symbols, malformed bodies and rate limits. The other suites check timeframe and symbol
 * mapping, paging to large limits, sorting and deduplication, empty values, cool-downs, request
 * pacing, network failure and per-client state. Time enters through ExchangeOptions::now and
 * sleep, so waits are checked by moving a local clock instead of sleeping.
 */
#include "market/market_data_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

#include "analysis/constants.h"
#include "support/exchange_answers.h"
#include "support/fake_exchange.h"
#include "support/loopback_server.h"

namespace velquist {
namespace {

using namespace std::chrono_literals;
using test::FakeExchange;
using test::LoopbackServer;
using test::fixture_text;
using json = nlohmann::json;
using Kind = ExchangeError::Kind;

// One recorded exchange answer and what it must turn into.
struct FixtureCase {
    std::string exchange;
    std::string symbol;
    std::string timeframe;
    int limit;
    // Request path of the candle endpoint; the server answers the fixture only there.
    std::string path;
    std::map<std::string, std::string> params;  // the request's parameters besides the time window
    // Expected rows: a millisecond open time, then open, high, low, close and volume.
    std::vector<OhlcvRow> rows;
    // Each HTTP status in this list is used in turn to serve the bad-symbol answer, and each must
    // give unknown_symbol.
    std::vector<int> bad_symbol_statuses;
    // Full error text expected for the bad-symbol answer, starting with the exchange id.
    std::string bad_symbol_text;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FixtureCase& c, std::ostream* out) { *out << c.exchange; }

// Built once and kept for ValuesIn and the instance names.
const std::vector<FixtureCase>& fixture_cases() {
    static const std::vector<FixtureCase> cases = {
        {"binance", "BTC/USDT", "1h", 4, "/api/v3/klines",
         {{"symbol", "BTCUSDT"}, {"interval", "1h"}, {"limit", "4"}},
         {{1704067200000, 42283.58, 42554.57, 42261.02, 42475.23, 1271.68108},
          {1704070800000, 42475.23, 42775.00, 42431.65, 42613.56, 1196.37856},
          {1704074400000, 42613.57, 42638.41, 42500.00, 42581.10, 685.2125},
          {1704078000000, 42581.09, 42586.64, 42230.08, 42330.49, 794.80255}},
         {400},
         "binance: Invalid symbol. (code -1121)"},
        {"binanceusdm", "BTC/USDT:USDT", "15m", 3, "/fapi/v1/klines",
         {{"symbol", "BTCUSDT"}, {"interval", "15m"}, {"limit", "3"}},
         {{1704067200000, 42314.0, 42398.6, 42290.0, 42373.5, 1482.337},
          {1704068100000, 42373.5, 42424.9, 42337.2, 42405.1, 1035.116},
          {1704069000000, 42405.1, 42420.0, 42380.0, 42391.8, 214.522}},
         {400},
         "binanceusdm: Invalid symbol. (code -1121)"},
        {"bybit", "BTC/USDT", "1h", 4, "/v5/market/kline",
         {{"category", "spot"}, {"symbol", "BTCUSDT"}, {"interval", "60"}, {"limit", "4"}},
         {{1704067200000, 42280.01, 42560.00, 42255.50, 42470.12, 312.456789},
          {1704070800000, 42470.12, 42780.00, 42430.00, 42610.55, 298.765432},
          {1704074400000, 42610.55, 42640.00, 42500.10, 42580.00, 150.123456},
          {1704078000000, 42580.00, 42590.00, 42228.80, 42330.40, 188.654321}},
         {200},
         "bybit: Not supported symbols (code 10001)"},
        {"okx", "BTC/USDT", "1d", 3, "/api/v5/market/candles",
         {{"instId", "BTC-USDT"}, {"bar", "1Dutc"}, {"limit", "3"}},
         {{1704067200000, 42283.5, 44185.0, 42180.0, 44179.9, 11234.5678},
          {1704153600000, 44179.9, 45899.0, 44174.9, 44946.4, 17123.4567},
          {1704240000000, 44946.4, 45500.0, 40750.0, 42848.2, 20456.789}},
         {200, 400},
         "okx: Instrument ID, Instrument ID code or Spread ID doesn't exist. (code 51001)"},
        {"kucoin", "BTC/USDT", "1m", 3, "/api/v1/market/candles",
         {{"type", "1min"}, {"symbol", "BTC-USDT"}},
         {{1566789600000, 10408.6, 10416.0, 10405.4, 10416.0, 12.45584973},
          {1566789660000, 10416.0, 10422.3, 10411.5, 10411.5, 15.61781842},
          {1566789720000, 10411.5, 10411.5, 10396.3, 10401.9, 29.11357276}},
         {200, 400},
         "kucoin: This pair is not provided at present (code 400100)"},
        {"gateio", "BTC/USDT", "5m", 5, "/spot/candlesticks",
         {{"currency_pair", "BTC_USDT"}, {"interval", "5m"}, {"limit", "5"}},
         {{1704067200000, 42283.6, 42330.0, 42261.0, 42310.2, 21.5327},
          {1704067500000, 42310.2, 42352.8, 42295.1, 42340.7, 18.0145},
          {1704067800000, 42340.7, 42366.0, 42318.4, 42322.5, 15.7710},
          {1704068100000, 42322.5, 42340.0, 42280.3, 42291.9, 24.9052},
          {1704068400000, 42291.9, 42305.5, 42287.0, 42300.1, 3.4187}},
         {400},
         "gateio: Invalid currency pair NOPE_USDT (INVALID_CURRENCY_PAIR)"},
    };
    return cases;
}

void expect_rows_near(const std::vector<OhlcvRow>& actual, const std::vector<OhlcvRow>& expected) {
    // Sizes must match exactly. An ASSERT here ends only this helper, and the calling test goes
    // on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(actual[i].size(), 6u) << "row " << i;
        // The open time is compared exactly; prices and volume within a relative 1e-9. For
        // 42283.58 that allows about 4.2e-5.
        EXPECT_EQ(actual[i][0], expected[i][0]) << "row " << i;
        for (std::size_t j = 1; j < 6; ++j)
            EXPECT_NEAR(actual[i][j], expected[i][j], std::abs(expected[i][j]) * 1e-9) << "row " << i << " field " << j;
    }
}

// The error a call throws, or a test failure when it throws none.
ExchangeError error_of(const std::function<void()>& call) {
    try {
        // Only ExchangeError is caught; any other exception leaves the test as an error.
        call();
    } catch (const ExchangeError& error) {
        return error;
    }
    ADD_FAILURE() << "expected an ExchangeError";
    // A placeholder is returned only so the caller can continue after the recorded failure.
    return ExchangeError(Kind::rejected, "");
}

ExchangeOptions loopback(const LoopbackServer& server) {
    ExchangeOptions options;
    options.base_url = server.base_url();
    // Zero spacing, so tests on the loopback server never pause between requests.
    options.request_spacing = 0ms;
    return options;
}

// Where the candles sit in each exchange's answer.
json& rows_in(json& document, const std::string& exchange) {
    // Lets a test edit the candle list of a parsed fixture wherever the exchange nests it. Any
    // other id treats the document itself as the list.
    if (exchange == "bybit") return document["result"]["list"];
    if (exchange == "okx" || exchange == "kucoin") return document["data"];
    return document;
}

class FixtureTest : public ::testing::TestWithParam<FixtureCase> {
protected:
    // Serves `body` with `status` on the case's path and asks for the case's candles.
    std::vector<OhlcvRow> fetch(const std::string& body, int status = 200, const std::string& symbol = "") {
        // Each call builds a new client, so no cool-down or cached state carries from one fetch to
        // the next. An empty symbol means the case's own.
        const auto& c = GetParam();
        server.serve(c.path, status, body);
        return make_exchange(c.exchange, loopback(server))->fetch_ohlcv(symbol.empty() ? c.symbol : symbol, c.timeframe, c.limit);
    }

    LoopbackServer server;
};

TEST_P(FixtureTest, SendsTheExchangesRequestAndParsesItsAnswerOldestFirst) {
    const auto& c = GetParam();
    const auto rows = fetch(fixture_text(c.exchange + "-candles.json"));
    expect_rows_near(rows, c.rows);

    // Exactly one request even for the exchange asked with a time window.
    ASSERT_EQ(server.request_count(), 1u);
    const auto request = server.last_request();
    EXPECT_EQ(request.path, c.path);
    for (const auto& [name, value] : c.params) EXPECT_EQ(request.param(name), value) << name;
    // This exchange takes a window instead of a limit. The start is the end floored to the minute,
    // minus limit-1 candles. For example, with end 1000 and limit 3 the start is 960 - 120 = 840.
    if (c.exchange == "kucoin") {
        // A window of whole candles ending now, in seconds.
        const auto now_s = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
        const auto end = std::stoll(request.param("endAt"));
        const auto start = std::stoll(request.param("startAt"));
        EXPECT_NEAR(static_cast<double>(end), static_cast<double>(now_s), 5.0);
        EXPECT_EQ(start, end / 60 * 60 - (c.limit - 1) * 60);
        // The two mapped parameters plus startAt and endAt.
        EXPECT_EQ(request.params.size(), 4u);
    } else {
        EXPECT_EQ(request.params.size(), c.params.size());
    }
}

TEST_P(FixtureTest, PricesAsNumbersParseLikeStrings) {
    const auto& c = GetParam();
    json document = json::parse(fixture_text(c.exchange + "-candles.json"));
    // Turns every string price and volume into a JSON number, leaving "true" and "false" alone,
    // and expects the same rows as from strings.
    for (auto& row : rows_in(document, c.exchange))
        for (std::size_t i = 1; i < 6; ++i)
            if (row[i].is_string() && row[i] != "true" && row[i] != "false")
                row[i] = std::stod(row[i].get<std::string>());
    expect_rows_near(fetch(document.dump()), c.rows);
}

TEST_P(FixtureTest, UnknownSymbolQuotesTheExchangeWhateverTheStatus) {
    const auto& c = GetParam();
    // The bad-symbol answer must be recognized from its body whatever status it comes with.
    for (const int status : c.bad_symbol_statuses) {
        const auto error = error_of([&] { fetch(fixture_text(c.exchange + "-bad-symbol.json"), status, "NOPE/USDT"); });
        EXPECT_EQ(error.kind(), Kind::unknown_symbol) << status;
        EXPECT_EQ(std::string(error.what()), c.bad_symbol_text) << status;
    }
}

TEST_P(FixtureTest, MalformedAnswersAreClearErrors) {
    const auto& c = GetParam();
    const std::string good = fixture_text(c.exchange + "-candles.json");
    // Each variant below spoils one thing in the good answer: a row cut to five values, an object
    // or a comma decimal as a price, a word as time, the list replaced by a string, a row replaced
    // by a number.
    json five_values = json::parse(good);
    auto& first_row = rows_in(five_values, c.exchange)[0];
    first_row.erase(first_row.begin() + 5, first_row.end());
    json wrong_price = json::parse(good);
    rows_in(wrong_price, c.exchange)[1][2] = json::object();
    json word_price = json::parse(good);
    rows_in(word_price, c.exchange)[1][2] = "12,5";
    json bad_time = json::parse(good);
    rows_in(bad_time, c.exchange)[0][0] = "yesterday";
    json not_a_list = json::parse(good);
    rows_in(not_a_list, c.exchange) = "none";
    json row_not_a_list = json::parse(good);
    rows_in(row_not_a_list, c.exchange)[0] = 5;

    const std::vector<std::pair<std::string, std::string>> bodies = {
        {"html", "<html><body><h1>502 Bad Gateway</h1></body></html>"},
        {"truncated", good.substr(0, good.size() / 2)},
        {"empty", ""},
        {"five values", five_values.dump()},
        {"object as price", wrong_price.dump()},
        {"comma decimal", word_price.dump()},
        {"bad time", bad_time.dump()},
        {"rows not a list", not_a_list.dump()},
        {"row not a list", row_not_a_list.dump()},
        {"bare number", "42"},
    };
    // Every malformed body must give bad_answer, and the message must start with the exchange id.
    for (const auto& [name, body] : bodies) {
        const auto error = error_of([&] { fetch(body); });
        EXPECT_EQ(error.kind(), Kind::bad_answer) << name << ": " << error.what();
        EXPECT_TRUE(std::string(error.what()).starts_with(c.exchange + ": ")) << name << ": " << error.what();
    }
    const auto html = error_of([&] { fetch("<html>oops</html>", 502); });
    // A non-JSON error page is quoted in full, with its status.
    EXPECT_EQ(std::string(html.what()), c.exchange + ": unexpected answer (HTTP 502), not JSON: <html>oops</html>");
}

TEST_P(FixtureTest, RateLimitAnswerStopsRequestsUntilTheAskedWaitIsOver) {
    const auto& c = GetParam();
    // The injected clock starts one hour past the steady clock's zero and moves only when the test
    // advances it.
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    ExchangeOptions options = loopback(server);
    options.now = [&] { return now; };
    server.on_get(c.path, [](const httplib::Request&, httplib::Response& response) {
        response.status = 429;
        response.set_header("Retry-After", "30");
        response.set_content("Too many requests, slow down", "text/plain");
    });
    auto client = make_exchange(c.exchange, options);

    // The 429 answer with Retry-After 30 sends one request and starts a 30 s cool-down.
    const auto hit = error_of([&] { client->fetch_ohlcv(c.symbol, c.timeframe, c.limit); });
    EXPECT_EQ(hit.kind(), Kind::rate_limited);
    EXPECT_EQ(std::string(hit.what()), c.exchange + ": rate limit hit (HTTP 429): Too many requests, slow down; "
                                                    "no request goes to " + c.exchange + " for 30 s");
    ASSERT_EQ(server.request_count(), 1u);

    now += 29s;
    // At 29 s the client refuses without contacting the server and reports the 1 s left.
    const auto waiting = error_of([&] { client->fetch_ohlcv(c.symbol, c.timeframe, c.limit); });
    EXPECT_EQ(waiting.kind(), Kind::rate_limited);
    EXPECT_EQ(std::string(waiting.what()),
              c.exchange + ": waiting after the exchange's rate limit was hit, no request sent (1 s left)");
    EXPECT_EQ(server.request_count(), 1u);

    // At exactly 30 s requests are allowed again and the normal answer parses.
    now += 1s;
    server.serve(c.path, 200, fixture_text(c.exchange + "-candles.json"));
    EXPECT_EQ(client->fetch_ohlcv(c.symbol, c.timeframe, c.limit).size(), c.rows.size());
    EXPECT_EQ(server.request_count(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Exchanges, FixtureTest, ::testing::ValuesIn(fixture_cases()),
                         [](const auto& info) { return info.param.exchange; });

TEST(MakeExchange, AnyOtherIdThrowsNamingIt) {
    // Every listed id builds a client. An unknown id throws with the id in the message.
    for (const auto id : EXCHANGES) EXPECT_NE(make_exchange(std::string(id)), nullptr);
    try {
        make_exchange("coinbase");
        FAIL();
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("coinbase"), std::string::npos);
    }
    // Ids are matched case by case: "Binance" is refused.
    EXPECT_THROW(make_exchange("Binance"), std::exception);
}

TEST(Timeframes, EveryTimeframeMapsToTheExchangesCode) {
    // The code lists run in the order of TIMEFRAMES, index by index, and name the request
    // parameter that carries the code.
    const std::map<std::string, std::pair<std::string, std::vector<std::string>>> expected = {
        {"binance", {"interval", {"1m", "5m", "15m", "30m", "1h", "4h", "1d"}}},
        {"binanceusdm", {"interval", {"1m", "5m", "15m", "30m", "1h", "4h", "1d"}}},
        {"bybit", {"interval", {"1", "5", "15", "30", "60", "240", "D"}}},
        {"okx", {"bar", {"1m", "5m", "15m", "30m", "1H", "4H", "1Dutc"}}},
        {"kucoin", {"type", {"1min", "5min", "15min", "30min", "1hour", "4hour", "1day"}}},
        {"gateio", {"interval", {"1m", "5m", "15m", "30m", "1h", "4h", "1d"}}},
    };
    for (const auto& [exchange, mapping] : expected) {
        LoopbackServer server;
        FakeExchange fake(exchange, server);
        // Three one-minute candles are enough for the client to finish every fetch; only the
        // request's parameter is checked.
        fake.set_candles("BTC/USDT", test::make_candles(3, 1704067200000, 60000));
        auto client = make_exchange(exchange, fake.options());
        for (std::size_t i = 0; i < TIMEFRAMES.size(); ++i) {
            client->fetch_ohlcv("BTC/USDT", std::string(TIMEFRAMES[i]), 3);
            EXPECT_EQ(server.last_request().param(mapping.first), mapping.second[i]) << exchange << " " << TIMEFRAMES[i];
        }
        // A timeframe outside TIMEFRAMES is rejected, and the error quotes it.
        const auto error = error_of([&] { client->fetch_ohlcv("BTC/USDT", "2h", 3); });
        EXPECT_EQ(error.kind(), Kind::rejected);
        EXPECT_NE(std::string(error.what()).find("\"2h\""), std::string::npos) << error.what();
    }
}

// Symbols in unified notation and what each exchange is asked for.
TEST(Symbols, UnifiedSymbolsMapToEachExchangesInstrument) {
    struct Case {
        std::string exchange, symbol, param, expected;
    };
    // Input is upper-cased. A ":USDT" settlement suffix picks the perpetual market: a "linear"
    // category, a "-SWAP" instrument or a "contract" parameter, depending on the exchange.
    const std::vector<Case> cases = {
        {"binance", "eth/btc", "symbol", "ETHBTC"},
        {"binanceusdm", "BTC/USDT", "symbol", "BTCUSDT"},
        {"binanceusdm", "BTC/USDT:USDT", "symbol", "BTCUSDT"},
        {"bybit", "BTC/USDT:USDT", "category", "linear"},
        {"bybit", "BTC/USDT:USDT", "symbol", "BTCUSDT"},
        {"okx", "BTC/USDT:USDT", "instId", "BTC-USDT-SWAP"},
        {"kucoin", "1INCH/USDT", "symbol", "1INCH-USDT"},
        {"gateio", "BTC/USDT:USDT", "contract", "BTC_USDT"},
    };
    for (const auto& c : cases) {
        LoopbackServer server;
        FakeExchange fake(c.exchange, server);
        // The fake holds candles under the normalized symbol, so the lower-case input is stored
        // upper-cased.
        fake.set_candles(c.symbol == "eth/btc" ? "ETH/BTC" : c.symbol, test::make_candles(2, 1704067200000, 3600000));
        make_exchange(c.exchange, fake.options())->fetch_ohlcv(c.symbol, "1h", 2);
        EXPECT_EQ(server.last_request().param(c.param), c.expected) << c.exchange << " " << c.symbol;
    }
}

TEST(Symbols, UnservableSymbolsFailWithoutARequest) {
    // Spot-only exchanges given a perpetual, perpetuals settled in the base coin, a missing slash,
    // an empty base or quote, a query character, a trailing colon and an empty symbol.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"binance", "BTC/USDT:USDT"}, {"kucoin", "BTC/USDT:USDT"}, {"bybit", "BTC/USD:BTC"},
        {"okx", "BTC/USD:BTC"},       {"gateio", "BTC/USD:BTC"},   {"binanceusdm", "BTC/USD:BTC"},
        {"binance", "BTCUSDT"},       {"okx", "BTC/"},             {"gateio", "/USDT"},
        {"bybit", "BTC/USDT?x=1"},    {"kucoin", "BTC/USDT:"},     {"binance", ""},
    };
    LoopbackServer server;
    for (const auto& [exchange, symbol] : cases) {
        // All fail before any network use: one server is shared and must see no request at all.
        const auto error = error_of([&] { make_exchange(exchange, loopback(server))->fetch_ohlcv(symbol, "1h", 10); });
        EXPECT_EQ(error.kind(), Kind::unknown_symbol) << exchange << " " << symbol;
        EXPECT_TRUE(std::string(error.what()).starts_with(exchange + ": ")) << error.what();
    }
    EXPECT_EQ(server.request_count(), 0u);
}

TEST(Perpetuals, VolumeIsInBaseUnits) {
    const auto candles = test::make_candles(5, 1704067200000, 3600000);
    for (const std::string exchange : {"binanceusdm", "bybit", "okx", "gateio"}) {
        LoopbackServer server;
        FakeExchange fake(exchange, server);
        fake.set_candles("BTC/USDT:USDT", candles);
        auto client = make_exchange(exchange, fake.options());
        // Perpetual volume is returned in base units, so the rows must equal the base-unit candles
        // the fake was given.
        expect_rows_near(client->fetch_ohlcv("BTC/USDT:USDT", "1h", 5), candles);
        // Gate's contract size is looked up once per client.
        client->fetch_ohlcv("BTC/USDT:USDT", "1h", 5);
        // The second fetch must not ask for the contract again: one contract request in total.
        if (exchange == "gateio") {
            const auto requests = server.requests();
            EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                                    [](const auto& r) { return r.path == "/futures/usdt/contracts/BTC_USDT"; }),
                      1);
        }
    }
}

TEST(Paging, ThousandCandlesFromEveryExchangeAreDistinctAndOldestFirst) {
    constexpr std::int64_t hour = 3600000;
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    // Rounds now down to a whole hour.
    const std::int64_t newest = now_ms / hour * hour;  // the candle forming now
    const auto candles = test::make_candles(1440, newest, hour);
    for (const auto exchange : EXCHANGES) {
        LoopbackServer server;
        FakeExchange fake(std::string(exchange), server);
        fake.set_candles("BTC/USDT", candles);
        const auto rows = make_exchange(std::string(exchange), fake.options())->fetch_ohlcv("BTC/USDT", "1h", 1000);
        ASSERT_EQ(rows.size(), 1000u) << exchange;
        // The client must return the last 1000 candles, oldest first.
        expect_rows_near(rows, std::vector<OhlcvRow>(candles.end() - 1000, candles.end()));
        if (exchange == "okx") {
            // 300 per request: four pages, each starting before the oldest candle seen so far.
            const auto requests = server.requests();
            ASSERT_EQ(requests.size(), 4u);
            EXPECT_FALSE(requests[0].has_param("after"));
            const std::vector<std::string> limits = {"300", "300", "300", "100"};
            for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(requests[i].param("limit"), limits[i]);
            EXPECT_EQ(requests[1].param("after"), std::to_string(static_cast<std::int64_t>(candles[1140][0])));
            EXPECT_EQ(requests[3].param("after"), std::to_string(static_cast<std::int64_t>(candles[540][0])));
        } else {
            // The other exchanges serve 1000 one-hour candles in a single request.
            EXPECT_EQ(server.request_count(), 1u) << exchange;
        }
    }
}

TEST(Paging, BeyondOneRequestEveryExchangePagesBackwardsWithoutGapsOrDuplicates) {
    constexpr std::int64_t minute = 60000;
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    // 4000 one-minute candles ending at the current minute, enough for 3500 to need more than one
    // page everywhere.
    const auto candles = test::make_candles(4000, now_ms / minute * minute, minute);
    for (const auto exchange : EXCHANGES) {
        LoopbackServer server;
        FakeExchange fake(std::string(exchange), server);
        fake.set_candles("BTC/USDT", candles);
        const auto rows = make_exchange(std::string(exchange), fake.options())->fetch_ohlcv("BTC/USDT", "1m", 3500);
        // Pages must join with no candle missing or repeated, so the result equals the last 3500
        // exactly.
        expect_rows_near(rows, std::vector<OhlcvRow>(candles.end() - 3500, candles.end()));
        EXPECT_GT(server.request_count(), 1u) << exchange;
    }
}

TEST(Paging, AYoungMarketGivesWhatItHas) {
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    // Only 450 candles exist when 1000 are asked for. Every candle must come back, and paging must
    // stop within three requests.
    const auto candles = test::make_candles(450, now_ms / 3600000 * 3600000, 3600000);
    for (const auto exchange : EXCHANGES) {
        LoopbackServer server;
        FakeExchange fake(std::string(exchange), server);
        fake.set_candles("BTC/USDT", candles);
        const auto rows = make_exchange(std::string(exchange), fake.options())->fetch_ohlcv("BTC/USDT", "1h", 1000);
        expect_rows_near(rows, candles);
        EXPECT_LE(server.request_count(), 3u) << exchange;
    }
}

TEST(Paging, EmptyAnswerAndZeroLimit) {
    LoopbackServer server;
    FakeExchange fake("okx", server);
    fake.set_candles("NEW/USDT", {});
    auto client = make_exchange("okx", fake.options());
    // An empty first page ends the fetch after one request.
    EXPECT_TRUE(client->fetch_ohlcv("NEW/USDT", "1h", 1000).empty());
    EXPECT_EQ(server.request_count(), 1u);
    // A zero limit returns nothing without any request.
    EXPECT_TRUE(client->fetch_ohlcv("NEW/USDT", "1h", 0).empty());
    EXPECT_EQ(server.request_count(), 1u);
}

TEST(Ordering, ShuffledAndDuplicatedRowsComeBackSortedOnce) {
    LoopbackServer server;
    server.serve("/api/v3/klines", 200,
                 R"([[3000,"3","3","3","3","3"],[1000,"1","1","1","1","1"],[2000,"2","2","2","2","2"],)"
                 R"([1000,"1","1","1","1","1"]])");
    // Rows come back sorted by open time, and the repeated 1000 row appears once.
    const auto rows = make_exchange("binance", loopback(server))->fetch_ohlcv("BTC/USDT", "1m", 10);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], 1000);
    EXPECT_EQ(rows[1][0], 2000);
    EXPECT_EQ(rows[2][0], 3000);
}

TEST(Values, EmptyValuesAreNotANumberAndGateWithoutBaseVolumeToo) {
    LoopbackServer server;
    // An empty close becomes NaN while the other fields still parse.
    server.serve("/api/v3/klines", 200, R"([[1000,"1.5","2","1","","0"]])");
    const auto binance = make_exchange("binance", loopback(server))->fetch_ohlcv("BTC/USDT", "1m", 1);
    ASSERT_EQ(binance.size(), 1u);
    EXPECT_TRUE(std::isnan(binance[0][4]));
    EXPECT_EQ(binance[0][1], 1.5);

    // The docs' older seven-value row has the closed flag where the base volume now is.
    server.serve("/spot/candlesticks", 200,
                 R"([["1539852480","971519.677","0.0021724","0.0021922","0.0021724","0.0021737","true"]])");
    const auto gate = make_exchange("gateio", loopback(server))->fetch_ohlcv("BTC/USDT", "1m", 1);
    ASSERT_EQ(gate.size(), 1u);
    // Open times in seconds are scaled to milliseconds, and the open is read from the sixth value.
    EXPECT_EQ(gate[0][0], 1539852480000.0);
    EXPECT_EQ(gate[0][1], 0.0021737);
    EXPECT_EQ(gate[0][4], 0.0021724);
    // Base volume is NaN, because the seventh value is the "true" flag and not a number.
    EXPECT_TRUE(std::isnan(gate[0][5]));
}

// Rate-limit answers of each exchange's own making.
TEST(RateLimit, ExchangeSpecificSignalsAndWaits) {
    struct Case {
        std::string exchange, path;
        int status;
        std::string body;
        std::map<std::string, std::string> headers;
        std::string expected;
    };
    // Waits come from Retry-After (12 s), a fixed 120 s for 418, 600 s for bybit's 403, and 1 s
    // for rate-limit codes inside HTTP 200 answers. kucoin's reset header in milliseconds is
    // rounded up: 7300 ms gives 8 s.
    const std::vector<Case> cases = {
        {"binance", "/api/v3/klines", 429,
         R"({"code":-1003,"msg":"Too much request weight used; current limit is 6000 request weight per 1 MINUTE."})",
         {{"Retry-After", "12"}},
         "binance: rate limit hit (HTTP 429): Too much request weight used; current limit is 6000 request weight per 1 "
         "MINUTE. (code -1003); no request goes to binance for 12 s"},
        {"binance", "/api/v3/klines", 418, R"({"code":-1003,"msg":"Way too much request weight used; IP banned."})", {},
         "binance: rate limit hit (HTTP 418): Way too much request weight used; IP banned. (code -1003); no request goes "
         "to binance for 120 s"},
        {"bybit", "/v5/market/kline", 403, "403, access too frequent", {},
         "bybit: rate limit hit (HTTP 403): 403, access too frequent; no request goes to bybit for 600 s"},
        {"bybit", "/v5/market/kline", 200, R"({"retCode":10006,"retMsg":"Too many visits!","result":{}})", {},
         "bybit: rate limit hit (HTTP 200): Too many visits! (code 10006); no request goes to bybit for 1 s"},
        {"okx", "/api/v5/market/candles", 200, R"({"code":"50011","msg":"Rate limit reached.","data":[]})", {},
         "okx: rate limit hit (HTTP 200): Rate limit reached. (code 50011); no request goes to okx for 1 s"},
        {"kucoin", "/api/v1/market/candles", 429, R"({"code":"429000","msg":"Too Many Requests"})",
         {{"gw-ratelimit-reset", "7300"}},
         "kucoin: rate limit hit (HTTP 429): Too Many Requests (code 429000); no request goes to kucoin for 8 s"},
        {"gateio", "/spot/candlesticks", 429, R"({"label":"TOO_MANY_REQUESTS","message":"Request Rate limit Exceeded"})",
         {}, "gateio: rate limit hit (HTTP 429): Request Rate limit Exceeded (TOO_MANY_REQUESTS); no request goes to "
             "gateio for 1 s"},
    };
    for (const auto& c : cases) {
        LoopbackServer server;
        // The case is captured by reference; the server lives only inside this iteration, so the
        // handler never outlives it.
        server.on_get(c.path, [&c](const httplib::Request&, httplib::Response& response) {
            response.status = c.status;
            for (const auto& [name, value] : c.headers) response.set_header(name.c_str(), value);
            response.set_content(c.body, "application/json");
        });
        const auto error = error_of([&] { make_exchange(c.exchange, loopback(server))->fetch_ohlcv("BTC/USDT", "1h", 5); });
        EXPECT_EQ(error.kind(), Kind::rate_limited);
        EXPECT_EQ(std::string(error.what()), c.expected);
    }
}

TEST(RateLimit, BackOffGrowsWhileAnswersRepeatAndResetsAfterAnAnswer) {
    LoopbackServer server;
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    ExchangeOptions options = loopback(server);
    options.now = [&] { return now; };
    auto client = make_exchange("okx", options);
    server.serve("/api/v5/market/candles", 429, R"({"code":"50011","msg":"Too Many Requests","data":[]})");

    // Each call waits exactly the previous wait, so each sends a request. With no asked wait, the
    // pause doubles from 1 s to 32 s and is then capped at 60 s, giving eight requests.
    for (const int wait : {1, 2, 4, 8, 16, 32, 60, 60}) {
        const auto error = error_of([&] { client->fetch_ohlcv("BTC/USDT", "1h", 5); });
        EXPECT_TRUE(std::string(error.what()).ends_with("for " + std::to_string(wait) + " s")) << error.what();
        now += std::chrono::seconds(wait);
    }
    EXPECT_EQ(server.request_count(), 8u);

    // One good answer resets the back-off, so the next limit hit waits 1 s again.
    server.serve("/api/v5/market/candles", 200, fixture_text("okx-candles.json"));
    client->fetch_ohlcv("BTC/USDT", "1h", 5);
    server.serve("/api/v5/market/candles", 429, R"({"code":"50011","msg":"Too Many Requests","data":[]})");
    const auto error = error_of([&] { client->fetch_ohlcv("BTC/USDT", "1h", 5); });
    EXPECT_TRUE(std::string(error.what()).ends_with("for 1 s")) << error.what();
}

TEST(RateLimit, ShortAskedWaitsStillHoldForTheSecondTheErrorNames) {
    LoopbackServer server;
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    ExchangeOptions options = loopback(server);
    options.now = [&] { return now; };
    // A zero Retry-After and a 300 ms reset header are both raised to the 1 s the error names.
    for (const auto& [header, value] : {std::pair{"Retry-After", "0"}, std::pair{"gw-ratelimit-reset", "300"}}) {
        server.on_get("/api/v1/market/candles", [&](const httplib::Request&, httplib::Response& response) {
            response.status = 429;
            response.set_header(header, value);
            response.set_content(R"({"code":"429000","msg":"Too Many Requests"})", "application/json");
        });
        server.clear_requests();
        // A new client per header, so the first round's cool-down does not carry over; the clock
        // keeps running.
        auto client = make_exchange("kucoin", options);
        const auto hit = error_of([&] { client->fetch_ohlcv("BTC/USDT", "1h", 5); });
        EXPECT_TRUE(std::string(hit.what()).ends_with("for 1 s")) << hit.what();
        // 999 ms later the cool-down still holds and no request is sent.
        now += 999ms;
        error_of([&] { client->fetch_ohlcv("BTC/USDT", "1h", 5); });
        EXPECT_EQ(server.request_count(), 1u) << header;
        // At a full second the next request goes out.
        now += 1ms;
        error_of([&] { client->fetch_ohlcv("BTC/USDT", "1h", 5); });
        EXPECT_EQ(server.request_count(), 2u) << header;
    }
}

TEST(RateLimit, CoolDownBelongsToOneClient) {
    LoopbackServer server;
    server.serve("/api/v3/klines", 429, R"({"code":-1003,"msg":"slow down"})");
    auto first = make_exchange("binance", loopback(server));
    error_of([&] { first->fetch_ohlcv("BTC/USDT", "1h", 5); });
    server.serve("/api/v3/klines", 200, fixture_text("binance-candles.json"));
    // A second client to the same exchange is not held back by the first client's cool-down.
    EXPECT_EQ(make_exchange("binance", loopback(server))->fetch_ohlcv("BTC/USDT", "1h", 4).size(), 4u);
    // The first client is still cooling down, even though the server now answers normally.
    EXPECT_EQ(error_of([&] { first->fetch_ohlcv("BTC/USDT", "1h", 5); }).kind(), Kind::rate_limited);
}

TEST(Spacing, RequestsOfOneClientStartAtTheExchangesPace) {
    LoopbackServer server;
    FakeExchange fake("okx", server);
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    fake.set_candles("BTC/USDT", test::make_candles(1000, now_ms / 60000 * 60000, 60000));

    auto now = std::chrono::steady_clock::time_point{} + 1h;
    std::vector<std::chrono::steady_clock::duration> sleeps;
    ExchangeOptions options;
    options.base_url = server.base_url();  // the exchange's own pace
    options.now = [&] { return now; };
    options.sleep = [&](std::chrono::steady_clock::duration wait) {
        sleeps.push_back(wait);
        now += wait;
    };
    auto client = make_exchange("okx", options);
    // 900 one-minute candles take three pages. With this exchange's 250 ms pace, the second and
    // third requests each wait 250 ms.
    client->fetch_ohlcv("BTC/USDT", "1m", 900);  // three pages
    EXPECT_EQ(sleeps, (std::vector<std::chrono::steady_clock::duration>{250ms, 250ms}));

    // 100 ms after the last request, the next one waits only the remaining 150 ms.
    now += 100ms;
    client->fetch_ohlcv("BTC/USDT", "1m", 10);
    ASSERT_EQ(sleeps.size(), 3u);
    EXPECT_EQ(sleeps.back(), 150ms);

    // Once a second has passed, the next request starts at once and adds no sleep.
    now += 1s;
    client->fetch_ohlcv("BTC/USDT", "1m", 10);
    EXPECT_EQ(sleeps.size(), 3u);
}

TEST(Network, NoAnswerIsANetworkErrorNamingTheExchange) {
    int port;
    {
        LoopbackServer closed;
        port = closed.port();
    }
    ExchangeOptions options;
    options.base_url = "http://127.0.0.1:" + std::to_string(port);
    const auto error = error_of([&] { make_exchange("kucoin", options)->fetch_ohlcv("BTC/USDT", "1h", 5); });
    EXPECT_EQ(error.kind(), Kind::network);
    EXPECT_TRUE(std::string(error.what()).starts_with("kucoin: network error: ")) << error.what();
}

TEST(Errors, OtherExchangeErrorsKeepTheirWords) {
    LoopbackServer server;
    server.serve("/api/v3/klines", 400, R"({"code":-1120,"msg":"Invalid interval."})");
    server.serve("/v5/market/kline", 200, R"({"retCode":10001,"retMsg":"Request parameter error.","result":{}})");
    server.serve("/api/v5/market/candles", 503, R"({"code":"50001","msg":"Service temporarily unavailable","data":[]})");
    server.serve("/spot/candlesticks", 500, R"({"detail":"internal"})");
    // Rejections that are neither bad symbols nor rate limits keep the exchange's message and
    // code. An error body with no known fields is quoted with its HTTP status.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"binance", "binance: Invalid interval. (code -1120)"},
        {"bybit", "bybit: Request parameter error. (code 10001)"},
        {"okx", "okx: Service temporarily unavailable (code 50001)"},
        {"gateio", "gateio: HTTP 500: {\"detail\":\"internal\"}"},
    };
    for (const auto& [exchange, text] : expected) {
        const auto error = error_of([&] { make_exchange(exchange, loopback(server))->fetch_ohlcv("BTC/USDT", "1h", 5); });
        EXPECT_EQ(error.kind(), Kind::rejected) << exchange;
        EXPECT_EQ(std::string(error.what()), text);
    }
}

TEST(Threads, TwoClientsOnTwoThreadsShareNothing) {
    LoopbackServer server;
    FakeExchange fake("bybit", server);
    const auto candles = test::make_candles(200, 1704067200000, 60000);
    fake.set_candles("BTC/USDT", candles);
    std::vector<std::vector<OhlcvRow>> results(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // Each thread builds and uses its own client; only the fake server is shared.
        threads.emplace_back([&, t] {
            auto client = make_exchange("bybit", fake.options());
            // Ten fetches per thread, each overwriting that thread's slot; only the last result is
            // checked.
            for (int i = 0; i < 10; ++i) results[t] = client->fetch_ohlcv("BTC/USDT", "1m", 200);
        });
    }
    for (auto& thread : threads) thread.join();
    // Both threads must end with the full 200 candles, unchanged by the other thread's requests.
    for (const auto& rows : results) expect_rows_near(rows, candles);
}

}  // namespace
}  // namespace velquist
