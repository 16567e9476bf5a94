// The alert rules, the alert state per watchlist position and the signals of one scan, driven
// through a running MonitorThread with scripted candles (one table per scan).

#include <cmath>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "analysis/monitor_test_harness.h"
#include "analysis/number_format.h"
#include "analysis/telegram.h"
#include "support/loopback_server.h"

namespace velquist {
namespace {

using namespace monitor_test;
using json = nlohmann::ordered_json;

// The label that every alert, scan line and error line of the default entry begins with.
const std::string L = "BTC/USDT (binance, 1h)";
// Goes between the scan line's numbers and any status other than Normal.
const std::string WARN = "  \u26A0\uFE0F ";

// What one scan must produce: its alert texts in order and the snapshot status, plus optional
// checks of the price and RSI text on the scan line.
struct ScanExpect {
    std::vector<std::string> alerts{};
    std::string status = "Normal";
    std::string price{};               // the scan line's price text; empty: not checked
    std::optional<std::string> rsi{};  // the scan line's RSI text; "": no RSI; nullopt: not checked
};

// scans[k] is the candle table fetched at scan k, and expect[k] is what that scan must produce;
// the two lists have equal length.
struct RuleCase {
    std::string name;
    json changes;  // applied to the default record (with candle_mode "open" unless changed)
    std::vector<std::vector<OhlcvRow>> scans;
    std::vector<ScanExpect> expect;
};

// Lets gtest print a failing case by its name.
std::ostream& operator<<(std::ostream& out, const RuleCase& c) { return out << c.name; }

// The events of one scan: everything up to and including its snapshot.
std::vector<std::vector<Event>> split_scans(const std::vector<Event>& events) {
    // Starts with one open group and closes a group at each snapshot, then drops the empty group
    // left after the last one; events after the final snapshot would form a group of their own.
    std::vector<std::vector<Event>> scans(1);
    for (const Event& e : events) {
        scans.back().push_back(e);
        if (e.kind == Event::snapshot) scans.emplace_back();
    }
    if (scans.back().empty()) scans.pop_back();
    return scans;
}

// Runs one entry at an every-cycle interval; scan k gets tables[k].
std::vector<std::vector<Event>> run_scans(const WatchlistItem& item, std::vector<std::vector<OhlcvRow>> tables,
                                          GlobalSettings g = poll_every({{"1h", 5}})) {
    MonitorRun run;
    run.watchlist = [item](int) { return std::vector<WatchlistItem>{item}; };
    run.settings = [g](int) { return g; };
    // Answers with the table indexed by the logged call count minus one, so the first fetch gets
    // tables[0]; a fetch beyond the list throws from at().
    run.market.respond = [&run, tables](const FetchCall&) { return tables.at(run.market.calls.size() - 1); };
    // run_cycles must report success; one cycle is run per table.
    EXPECT_TRUE(run.run_cycles(static_cast<int>(tables.size())));
    return split_scans(run.events());
}

void check_scan(const std::vector<Event>& scan, const ScanExpect& want) {
    ASSERT_FALSE(scan.empty());
    // alerts first, in rule order, then the scan line, then the snapshot
    std::vector<std::string> alerts;
    // Written as i + 2 < size so that a scan with fewer than two events cannot underflow the
    // bound; every event before the last two must be an alert.
    for (std::size_t i = 0; i + 2 < scan.size(); ++i) {
        ASSERT_EQ(scan[i].kind, Event::alert) << scan[i].text;
        alerts.push_back(scan[i].text);
    }
    EXPECT_EQ(alerts, want.alerts);
    ASSERT_GE(scan.size(), 2u);
    const Event& line = scan[scan.size() - 2];
    const Event& snap = scan.back();
    ASSERT_EQ(line.kind, Event::log);
    ASSERT_EQ(snap.kind, Event::snapshot);
    EXPECT_EQ(snap.snap.status.toStdString(), want.status);

    // An error scan's line is [ERROR] and the label, followed by the status without its
    // 7-character Error: prefix; its snapshot carries no price and no RSI.
    if (want.status.starts_with("Error: ")) {
        EXPECT_EQ(line.text, "[ERROR] " + L + ": " + want.status.substr(7));
        EXPECT_FALSE(snap.snap.price.has_value());
        EXPECT_FALSE(snap.snap.rsi.has_value());
        return;
    }
    std::smatch m;
    // Groups: 1 is the label, 2 the price, 3 the optional RSI, and 4 whatever follows, which is
    // empty for Normal and otherwise WARN followed by the status.
    const std::regex shape(R"(\[\d\d:\d\d:\d\d\] (.*) price=(\S+)(?: RSI=(\S+))?(.*))");
    ASSERT_TRUE(std::regex_match(line.text, m, shape)) << line.text;
    EXPECT_EQ(m[1].str(), L);
    EXPECT_EQ(m[4].str(), want.status == "Normal" ? "" : WARN + want.status);
    // The price text is checked against format_g6 of the snapshot's price on every scan, and
    // against want.price only when one is given.
    EXPECT_EQ(m[2].str(), format_g6(*snap.snap.price));
    if (!want.price.empty()) {
        EXPECT_EQ(m[2].str(), want.price);
    }
    // The line shows an RSI exactly when the snapshot has one, printed with two decimals.
    EXPECT_EQ(m[3].matched, snap.snap.rsi.has_value());
    if (snap.snap.rsi) {
        EXPECT_EQ(m[3].str(), format_fixed(*snap.snap.rsi, 2));
    }
    if (want.rsi) {
        EXPECT_EQ(m[3].str(), *want.rsi);
    }
}

class AlertRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(AlertRules, ScansGiveTheseAlertsAndStatuses) {
    const RuleCase& c = GetParam();
    // Every case starts from candle_mode open, so the last row, the forming candle, is the one
    // tested. A case's changes then override that start, and a null value stands for a missing
    // key, as the missing key errors show.
    json changes = json{{"candle_mode", "open"}};
    for (const auto& [key, value] : c.changes.items()) changes[key] = value;
    ASSERT_EQ(c.scans.size(), c.expect.size());

    const auto scans = run_scans(entry(changes), c.scans);
    ASSERT_EQ(scans.size(), c.expect.size());
    for (std::size_t k = 0; k < scans.size(); ++k) {
        SCOPED_TRACE("scan " + std::to_string(k));
        check_scan(scans[k], c.expect[k]);
    }
}

// The switch for the price max and min rules.
const std::string PRICE_ALERTS_ON = "price_alert_enabled";

// Builders for the alert texts the cases expect; callers pass prices as six significant digits and
// RSI values with two decimals.
std::string above_max(const std::string& price, const std::string& max) {
    return "\U0001F53A " + L + ": price " + price + " HAS EXCEEDED MAX (" + max + ")";
}
std::string rsi_high(const std::string& rsi, const std::string& max) {
    return "\U0001F4C8 " + L + ": RSI " + rsi + " > RSI_MAX (" + max + ") \u2014 possibly overbought";
}
// The ratio is the last volume as a percentage of the average over up to period candles, the last
// candle included. Volumes 10, 10, 10, 30 average 15, so 30 gives 200%; with period 50 and only
// the volumes 10 and 30, the average is 20 and the ratio 150%.
std::string volume_spike(const std::string& ratio, int period, const std::string& threshold) {
    return "\U0001F4CA " + L + ": Volume " + ratio + "% of AVG" + std::to_string(period) + " (threshold " + threshold +
           "%)";
}

// closes {10, 12, 10} with RSI period 2 give an RSI of exactly 50 (equal smoothed gain and loss).
const std::vector<double> RSI_50 = {10, 12, 10};

// Each case runs its scans in turn on one entry. A level alerts once when it becomes true and
// re-arms after one scan where it is false. A value equal to a limit meets neither side, and zero
// limits are off. A rule whose value is undefined, or whose volume average is zero, is skipped and
// keeps its state, while an undefined volume average re-arms it. Cross rules only record the first
// side seen and then alert on each change, with equality and a histogram of 0 counting as below.
std::vector<RuleCase> rule_cases() {
    // one(c, v) is a table of a single candle with close c and volume v. Worked values: MA(2) of
    // 10, 10, 12 is 11 with the price above it, and 10, 12, 12 gives 12, equal to the price, which
    // counts as below. The Bollinger window 10, 10, 13 has mean 11 and sample deviation sqrt(3),
    // so factor 0.5 puts the upper band at 11.866.
    const auto one = [](double close, double volume = 1.0) { return candle_rows({close}, {volume}); };
    return {
        {"FirstScanAboveMaxFiresAtOnce",
         {{PRICE_ALERTS_ON, true}, {"price_max", 100.0}},
         {one(101)},
         {{.alerts = {above_max("101", "100")}, .status = "Price>MAX", .price = "101"}}},
        {"LevelIsEdgeTriggeredAndRearmsOnOneFalseScan",
         {{PRICE_ALERTS_ON, true}, {"price_max", 100.0}},
         {one(101), one(102), one(103), one(99), one(101.5)},
         {{.alerts = {above_max("101", "100")}, .status = "Price>MAX"},
          {.status = "Price>MAX"},
          {.status = "Price>MAX"},
          {.status = "Normal"},
          {.alerts = {above_max("101.5", "100")}, .status = "Price>MAX"}}},
        {"BelowMinText",
         {{PRICE_ALERTS_ON, true}, {"price_min", 50.0}},
         {one(49.5)},
         {{.alerts = {"\U0001F53B " + L + ": price 49.5 HAS BROKEN BELOW MIN (50)"}, .status = "Price<MIN"}}},
        {"SixSignificantDigits",
         {{PRICE_ALERTS_ON, true}, {"price_max", 0.000123456789}},
         {one(1234567.0)},
         {{.alerts = {above_max("1.23457e+06", "0.000123457")}, .status = "Price>MAX", .price = "1.23457e+06"}}},
        {"PriceEqualToLimitsMeetsNeither",
         {{PRICE_ALERTS_ON, true}, {"price_max", 100.0}, {"price_min", 100.0}},
         {one(100)},
         {{.status = "Normal"}}},
        {"ZeroLimitsAreOff",
         {{PRICE_ALERTS_ON, true}, {"price_max", 0.0}, {"price_min", 0.0}, {"rsi_alert_enabled", true},
          {"rsi_period", 2}, {"rsi_max", 0.0}, {"rsi_min", 0.0}},
         {candle_rows({10, 9, 8}), candle_rows({1e12, 1e12 - 1, 1e12 - 2})},
         {{.status = "Normal", .rsi = "0.00"}, {.status = "Normal", .rsi = "0.00"}}},
        {"RsiEqualToThresholdsMeetsNeither",
         {{"rsi_alert_enabled", true}, {"rsi_period", 2}, {"rsi_max", 50.0}, {"rsi_min", 50.0}},
         {candle_rows(RSI_50)},
         {{.status = "Normal", .rsi = "50.00"}}},
        {"RsiHighText",
         {{"rsi_alert_enabled", true}, {"rsi_period", 2}, {"rsi_max", 49.5}},
         {candle_rows(RSI_50)},
         {{.alerts = {rsi_high("50.00", "49.50")}, .status = "RSI high", .rsi = "50.00"}}},
        {"RsiLowText",
         {{"rsi_alert_enabled", true}, {"rsi_period", 2}, {"rsi_min", 50.5}},
         {candle_rows(RSI_50)},
         {{.alerts = {"\U0001F4C9 " + L + ": RSI 50.00 < RSI_MIN (50.50) \u2014 possibly oversold"},
           .status = "RSI low"}}},
        {"SeveralFlagsInRuleOrder",
         {{PRICE_ALERTS_ON, true}, {"price_max", 5.0}, {"rsi_alert_enabled", true}, {"rsi_period", 2},
          {"rsi_max", 49.0}},
         {candle_rows(RSI_50)},
         {{.alerts = {above_max("10", "5"), rsi_high("50.00", "49.00")}, .status = "Price>MAX, RSI high"}}},
        {"UndefinedRsiSkipsItsRulesAndKeepsTheirState",
         {{"rsi_alert_enabled", true}, {"rsi_period", 2}, {"rsi_max", 49.0}},
         {candle_rows(RSI_50), candle_rows({1, 2, 3, 4}), candle_rows(RSI_50)},
         {{.alerts = {rsi_high("50.00", "49.00")}, .status = "RSI high"},
          {.status = "Normal", .rsi = ""},
          {.status = "RSI high"}}},
        {"RsiShownWithoutAlertSwitch",
         {{"rsi_alert_enabled", nullptr}, {"rsi_period", 2}, {"rsi_max", 1.0}},
         {candle_rows(RSI_50)},
         {{.status = "Normal", .rsi = "50.00"}}},
        {"MaCrossRecordsFirstSideThenAlertsOnChange",
         {{"ma_cross_alert", true}, {"ma_period", 2}},
         {candle_rows({10, 12, 10}), candle_rows({10, 10, 12}), candle_rows({10, 12, 12}), candle_rows({10, 12, 11})},
         {{},
          {.alerts = {"\u2195\uFE0F " + L + ": price crossed ABOVE MA (bullish signal) MA(2) = 11"}},
          {.alerts = {"\u2195\uFE0F " + L + ": price crossed BELOW MA (bearish signal) MA(2) = 12"}},  // equal: below
          {}}},
        {"MacdCrossOnHistogramSign",
         {{"macd_cross_alert", true}, {"macd_fast", 1}, {"macd_slow", 2}, {"macd_signal", 2}},
         {candle_rows({10, 10, 10}), candle_rows({10, 10, 12}), candle_rows({10, 10, 8})},
         {{},  // a histogram of exactly 0 is "below"
          {.alerts = {"\u2195\uFE0F " + L + ": MACD crossed ABOVE Signal (bullish) (hist=0.222222)"}},
          {.alerts = {"\u2195\uFE0F " + L + ": MACD crossed BELOW Signal (bearish) (hist=-0.222222)"}}}},
        {"CrossRuleNotEvaluatedKeepsRecordedSide",
         {{"ma_cross_alert", true}, {"ma_period", 3}},
         {candle_rows({10, 10, 12}), candle_rows({12}), candle_rows({12, 12, 9})},
         {{}, {}, {.alerts = {"\u2195\uFE0F " + L + ": price crossed BELOW MA (bearish signal) MA(3) = 11"}}}},
        {"BollingerBands",
         {{"bb_touch_alert", true}, {"bb_period", 3}, {"bb_std", 0.5}},
         {candle_rows({10, 10, 10, 13}), candle_rows({10, 10, 10, 7}), candle_rows({5, 5, 5, 5}),
          candle_rows({10, 10, 10, 13})},
         {{.alerts = {"\u2B06\uFE0F " + L + ": price 13 EXCEEDED the BB upper band (11.866)"},
           .status = "Above BB upper"},
          {.alerts = {"\u2B07\uFE0F " + L + ": price 7 BROKE BELOW the BB lower band (8.13397)"},
           .status = "Below BB lower"},
          {.status = "Normal"},  // price on both bands of zero width
          {.alerts = {"\u2B06\uFE0F " + L + ": price 13 EXCEEDED the BB upper band (11.866)"},
           .status = "Above BB upper"}}},
        {"VolumeSpike",
         {{"vol_alert_enabled", true}, {"vol_avg_period", 4}, {"vol_ratio_pct", 150.0}},
         {candle_rows({1, 1, 1, 1}, {10, 10, 10, 30})},
         {{.alerts = {volume_spike("200", 4, "150")}, .status = "Volume spike"}}},
        {"VolumeRatioEqualToThreshold",
         {{"vol_alert_enabled", true}, {"vol_avg_period", 4}, {"vol_ratio_pct", 200.0}},
         {candle_rows({1, 1, 1, 1}, {10, 10, 10, 30})},
         {{.status = "Normal"}}},
        {"VolumeAverageCoversShortTable",
         {{"vol_alert_enabled", true}, {"vol_avg_period", 50}, {"vol_ratio_pct", 140.0}},
         {candle_rows({1, 1}, {10, 30})},
         {{.alerts = {volume_spike("150", 50, "140")}, .status = "Volume spike"}}},
        {"VolumeZeroAverageSkipsRuleAndKeepsState",
         {{"vol_alert_enabled", true}, {"vol_avg_period", 4}},
         {candle_rows({1, 1, 1, 1}, {10, 10, 10, 30}), candle_rows({1, 1, 1, 1}, {0, 0, 0, 0}),
          candle_rows({1, 1, 1, 1}, {10, 10, 10, 30})},
         {{.alerts = {volume_spike("200", 4, "150")}, .status = "Volume spike"},
          {.status = "Normal"},
          {.status = "Volume spike"}}},
        {"VolumeUndefinedAverageRearms",
         {{"vol_alert_enabled", true}, {"vol_avg_period", 4}},
         {candle_rows({1, 1, 1, 1}, {10, 10, 10, 30}), candle_rows({1, 1, 1, 1}, {NAN, NAN, NAN, NAN}),
          candle_rows({1, 1, 1, 1}, {10, 10, 10, 30})},
         {{.alerts = {volume_spike("200", 4, "150")}, .status = "Volume spike"},
          {.status = "Normal"},
          {.alerts = {volume_spike("200", 4, "150")}, .status = "Volume spike"}}},
        // One candle: no RSI, MA or bands; histogram 0; the volume average is the candle's own volume.
        {"OneRowOpenMode",
         {{"macd_cross_alert", true}, {"bb_touch_alert", true}, {"ma_cross_alert", true}, {"vol_alert_enabled", true},
          {"vol_ratio_pct", 99.0}, {"rsi_alert_enabled", true}},
         {one(42, 5), one(42, 0), one(42, 5)},
         {{.alerts = {volume_spike("100", 20, "99")}, .status = "Volume spike", .price = "42", .rsi = ""},
          {.status = "Normal"},           // zero volume: rule skipped, still tripped
          {.status = "Volume spike"}}},
        {"OneRowClosedModeKeepsTheRow",
         {{"candle_mode", "close"}, {"vol_alert_enabled", true}, {"vol_ratio_pct", 99.0}},
         {one(42, 5)},
         {{.alerts = {volume_spike("100", 20, "99")}, .status = "Volume spike", .price = "42", .rsi = ""}}},
        {"TwoRowsClosedModeDropsTheFormingCandle",
         {{"candle_mode", "close"}, {"vol_alert_enabled", true}, {"vol_ratio_pct", 99.0}},
         {candle_rows({42, 50}, {5, 500})},
         {{.alerts = {volume_spike("100", 20, "99")}, .status = "Volume spike", .price = "42"}}},
        {"TwoRowsOpenModeTestsTheFormingCandle",
         {{"vol_alert_enabled", true}, {"vol_ratio_pct", 99.0}},
         {candle_rows({42, 50}, {5, 15})},
         {{.alerts = {volume_spike("150", 20, "99")}, .status = "Volume spike", .price = "50"}}},
        {"MissingCandleModeIsClosed", {{"candle_mode", nullptr}}, {candle_rows({42, 50})}, {{.price = "42"}}},
        {"OtherCandleModeIsOpen", {{"candle_mode", "Close"}}, {candle_rows({42, 50})}, {{.price = "50"}}},
        {"MissingPriceSwitchMeansOff",
         {{PRICE_ALERTS_ON, nullptr}, {"price_max", 1.0}},
         {one(42)},
         {{.status = "Normal"}}},
    };
}

// Case names become test names, so each must be unique and made only of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Monitor, AlertRules, ::testing::ValuesIn(rule_cases()),
                         [](const auto& info) { return info.param.name; });

// Scans that fail: the error line and error snapshot, with what was done before the failure kept.
TEST(MonitorScanErrors, FailuresBecomeTheEntrysErrorLineAndStatus) {
    struct Case {
        std::string name;
        json changes;
        std::vector<std::vector<OhlcvRow>> scans;
        std::vector<ScanExpect> expect;
    };
    // An empty answer is an error. A required period is read on every scan, even with one candle.
    // ma_cross_alert is read only once MA(2) exists, so one candle passes and two fail. An alert
    // sent before a missing key is reached stays among the scan's events.
    const std::vector<Case> cases = {
        {"empty table", json::object(), {{}}, {{.status = "Error: the exchange returned no candles"}}},
        {"required period missing", {{"rsi_period", nullptr}}, {candle_rows({1})},
         {{.status = "Error: missing key 'rsi_period'"}}},
        {"cross switch read only once the MA is a number",
         {{"ma_cross_alert", nullptr}, {"ma_period", 2}},
         {candle_rows({1}), candle_rows({1, 2})},
         {{.status = "Normal"}, {.status = "Error: missing key 'ma_cross_alert'"}}},
        {"alert already sent stands when a later key is missing",
         {{PRICE_ALERTS_ON, true}, {"price_max", 1.0}, {"price_min", nullptr}},
         {candle_rows({2})},
         {{.alerts = {above_max("2", "1")}, .status = "Error: missing key 'price_min'"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json changes = json{{"candle_mode", "open"}};
        for (const auto& [key, value] : c.changes.items()) changes[key] = value;
        const auto scans = run_scans(entry(changes), c.scans);
        ASSERT_EQ(scans.size(), c.expect.size());
        for (std::size_t k = 0; k < scans.size(); ++k) check_scan(scans[k], c.expect[k]);
    }
}

TEST(MonitorScanErrors, EmptyTableCreatesNoState) {
    // The position's first successful scan after an empty answer still only records the MA side.
    const auto scans = run_scans(entry({{"candle_mode", "open"}, {"ma_cross_alert", true}, {"ma_period", 2}}),
                                 {{}, candle_rows({10, 10, 12}), candle_rows({10, 12, 10})});
    ASSERT_EQ(scans.size(), 3u);
    check_scan(scans[0], {.status = "Error: the exchange returned no candles"});
    check_scan(scans[1], {});
    // 10, 10, 12 records the price above MA 11; 10, 12, 10 is below MA 11, the first change.
    check_scan(scans[2], {.alerts = {"\u2195\uFE0F " + L + ": price crossed BELOW MA (bearish signal) MA(2) = 11"}});
}

TEST(MonitorScan, LargePeriodWarnsBeforeTheFetchAtEveryScan) {
    const std::string warning =
        "[WARNING] " + L +
        ": the indicator period is large and needs more candles than the request limit allows (1000) \u2014 "
        "RSI/MACD may be slightly off due to insufficient history.";
    struct Case {
        int rsi_period;
        int limit;
        bool warns;
    };
    // Period 166 still fits, at a limit of 997; period 167 is held to 1000 and warns.
    for (const Case c : {Case{166, 997, false}, Case{167, 1000, true}}) {
        SCOPED_TRACE(c.rsi_period);
        MonitorRun run;
        const WatchlistItem item = entry({{"rsi_period", c.rsi_period}});
        run.watchlist = [item](int) { return std::vector<WatchlistItem>{item}; };
        run.settings = [](int) { return poll_every({{"1h", 5}}); };
        // second scan fails: the warning still comes first
        run.market.respond = [&run](const FetchCall&) -> std::vector<OhlcvRow> {
            // Throws on the second fetch, judged by the logged call count.
            if (run.market.calls.size() == 2) throw std::runtime_error("rate limited");
            return candle_rows({1, 2, 3});
        };
        ASSERT_TRUE(run.run_cycles(2));
        ASSERT_EQ(run.market.calls.size(), 2u);
        EXPECT_EQ(run.market.calls[0].limit, c.limit);
        const auto scans = split_scans(run.events());
        ASSERT_EQ(scans.size(), 2u);
        for (const auto& scan : scans) {
            const bool first_is_warning = scan.front().kind == Event::log && scan.front().text == warning;
            EXPECT_EQ(first_is_warning, c.warns);
            // Each scan holds the warning when one is due, then its scan or error line, then its
            // snapshot.
            EXPECT_EQ(scan.size(), c.warns ? 3u : 2u);
        }
        // The error line carries the exception's text after the label.
        EXPECT_EQ(scans[1][scans[1].size() - 2].text, "[ERROR] " + L + ": rate limited");
    }
}

// Alert state belongs to the list position, not the symbol. b inherits a's tripped price level, so
// its price of 10 above MAX 5 sends nothing in cycle 1. b also inherits a's recorded MA side
// above, so b's side below counts as a change.
TEST(MonitorScan, RemovedEntryHandsItsStateToTheEntryThatMovesUp) {
    const WatchlistItem a = entry({{"candle_mode", "open"}, {"symbol", "AAA/USDT"}, {"ma_cross_alert", true},
                                   {"ma_period", 2}, {PRICE_ALERTS_ON, true}, {"price_max", 5.0}});
    // b is a with only the symbol changed, so both are checked against the same rules.
    WatchlistItem b = a;
    b["symbol"] = "BBB/USDT";
    MonitorRun run;
    // Cycle 0 scans a at position 0 and b at position 1; cycle 1 scans b alone, now at position 0.
    run.watchlist = [a, b](int cycle) { return cycle == 0 ? std::vector{a, b} : std::vector{b}; };
    run.settings = [](int) { return poll_every({{"1h", 5}}); };
    run.market.respond = [](const FetchCall& call) {
        return call.symbol == "AAA/USDT" ? candle_rows({10, 10, 12}) : candle_rows({10, 12, 10});  // above / below
    };
    ASSERT_TRUE(run.run_cycles(2));
    std::vector<std::pair<int, std::string>> alerts;
    int idx_of_next_snapshot = -1;
    std::vector<std::string> pending;
    // Alerts are collected until the snapshot that ends their scan, then tagged with that
    // snapshot's position.
    for (const Event& e : run.events()) {
        if (e.kind == Event::alert) pending.push_back(e.text);
        if (e.kind == Event::snapshot) {
            idx_of_next_snapshot = e.idx;
            for (auto& text : pending) alerts.emplace_back(idx_of_next_snapshot, text);
            pending.clear();
        }
    }
    const std::vector<std::pair<int, std::string>> want = {
        {0, "\U0001F53A AAA/USDT (binance, 1h): price 12 HAS EXCEEDED MAX (5)"},
        {1, "\U0001F53A BBB/USDT (binance, 1h): price 10 HAS EXCEEDED MAX (5)"},
        // second cycle: BBB at position 0 meets AAA's tripped level and AAA's recorded side
        {0, "\u2195\uFE0F BBB/USDT (binance, 1h): price crossed BELOW MA (bearish signal) MA(2) = 11"},
    };
    EXPECT_EQ(alerts, want);
}

TEST(MonitorTelegram, MissingTokenOrChatIdStillTripsTheLevel) {
    // Either credential being empty is enough for the send to be refused.
    for (const auto& [token, chat] : {std::pair{"", "42"}, std::pair{"123:abc", ""}, std::pair{"", ""}}) {
        SCOPED_TRACE(std::string(token) + "/" + chat);
        const auto scans = run_scans(entry({{PRICE_ALERTS_ON, true}, {"price_max", 1.0}}),
                                     {candle_rows({2, 2}), candle_rows({2, 2})}, poll_every({{"1h", 5}}, token, chat));
        ASSERT_EQ(scans.size(), 2u);
        ASSERT_EQ(scans[0].front().kind, Event::alert);
        // The alert event reports the failed send with ok false and this detail, yet the level is
        // still tripped, so the second scan stays quiet.
        EXPECT_FALSE(scans[0].front().ok);
        EXPECT_EQ(scans[0].front().detail, "Missing Telegram Bot Token / Chat ID");
        check_scan(scans[1], {.status = "Price>MAX"});  // no second alert
    }
}

// Points the Telegram API at another base URL for one scope and restores the previous URL in the
// destructor, which also runs when an ASSERT leaves the test early.
class TelegramUrl {
public:
    explicit TelegramUrl(const std::string& url) : saved_(telegram_api_url()) { set_telegram_api_url(url); }
    ~TelegramUrl() { set_telegram_api_url(saved_); }

private:
    std::string saved_;
};

TEST(MonitorTelegram, EachAlertIsSentBeforeItsSignalAndTheScanGoesOn) {
    struct Case {
        int status;
        std::string body;
        bool ok;
        std::string detail;
    };
    // On HTTP 500 the detail is HTTP, the status, a colon and the body; either answer lets the
    // scan go on to its second alert.
    for (const Case& c : {Case{200, "{\"ok\":true}", true, "OK"},
                          Case{500, "{\"ok\":false,\"description\":\"boom\"}", false,
                               "HTTP 500: {\"ok\":false,\"description\":\"boom\"}"}}) {
        SCOPED_TRACE(c.status);
        test::LoopbackServer api;
        // Answers every sendMessage path, whatever the token, with the case's status and body.
        api.on_post(R"(/bot.*/sendMessage)", [&c](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            res.set_content(c.body, "application/json");
        });
        TelegramUrl url(api.base_url());
        // Two alerts in one scan: price 10 above MAX 1, and RSI 50 above 49.
        const auto scans = run_scans(
            entry({{"candle_mode", "open"}, {PRICE_ALERTS_ON, true}, {"price_max", 1.0}, {"rsi_alert_enabled", true},
                   {"rsi_period", 2}, {"rsi_max", 49.0}}),
            {candle_rows(RSI_50)}, poll_every({{"1h", 5}}, "123:abc", "-100200"));
        ASSERT_EQ(scans.size(), 1u);
        const std::vector<std::string> texts = {above_max("10", "1"), rsi_high("50.00", "49.00")};
        check_scan(scans[0], {.alerts = texts, .status = "Price>MAX, RSI high"});
        for (std::size_t i = 0; i < 2; ++i) {
            // Both alert events carry the result of their send.
            EXPECT_EQ(scans[0][i].ok, c.ok);
            EXPECT_EQ(scans[0][i].detail, c.detail);
        }
        const auto requests = api.requests();
        // One POST per alert, in alert order.
        ASSERT_EQ(requests.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            // The token sits in the path, while chat_id and text arrive as form fields, with
            // chat_id first in the body.
            EXPECT_EQ(requests[i].path, "/bot123:abc/sendMessage");
            EXPECT_EQ(requests[i].param("chat_id"), "-100200");
            EXPECT_EQ(requests[i].param("text"), texts[i]);
            EXPECT_TRUE(requests[i].body.starts_with("chat_id=")) << requests[i].body;
        }
    }
}

}  // namespace
}  // namespace velquist
