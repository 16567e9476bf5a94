/*
 * Tests the WatchlistItem helpers, where an item is a JSON object. default_watchlist_item yields
 * 28 members in a fixed order and kind, and item_label joins symbol, exchange and timeframe.
 * compute_needed_candles takes the largest switched-on period term, with a floor of 301 and a cap
 * of 1000. The typed readers item_int, item_flag, item_real and item_text convert strictly, and
 * their _or forms take a fallback only when the key is absent. An absent key throws
 * MissingKeyError, and a wrong kind throws a plain std::runtime_error. with and without take the
 * item by value, so each case builds its variant from unaltered defaults.
 */
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/watchlist_item.h"

namespace velquist {
namespace {

WatchlistItem with(WatchlistItem item, const WatchlistItem& changes) {
    // Each member of changes overwrites or adds the same key; untouched members keep their place.
    for (const auto& [key, value] : changes.items()) item[key] = value;
    return item;
}

WatchlistItem without(WatchlistItem item, const std::vector<std::string>& keys) {
    // Erasing an absent key is harmless, so a list of keys can be removed blindly.
    for (const auto& key : keys) item.erase(key);
    return item;
}

// Runs `read` and returns the MissingKeyError's key, or nothing when it does not throw one.
template <typename Read>
std::optional<std::string> missing_key_of(Read read) {
    // Only MissingKeyError is caught. A wrong-kind runtime_error escapes and fails the test
    // instead of reading as "no key".
    try {
        read();
    } catch (const MissingKeyError& e) {
        return e.key();
    }
    return std::nullopt;
}

TEST(MissingKeyError, NamesTheKeyAndIsARuntimeError) {
    MissingKeyError error("rsi_period");
    EXPECT_STREQ(error.what(), "missing key 'rsi_period'");
    EXPECT_EQ(error.key(), "rsi_period");
    // Reading what() through the base shows the message lives in std::runtime_error itself.
    const std::runtime_error& base = error;
    EXPECT_STREQ(base.what(), "missing key 'rsi_period'");
}

TEST(DefaultWatchlistItem, HoldsTheTwentyEightMembersInOrderWithTheirKinds) {
    // The text form shows order and kind at once: 0.0 stays a real, 14 stays a whole number.
    EXPECT_EQ(default_watchlist_item().dump(),
              R"({"exchange_id":"binance","symbol":"BTC/USDT","timeframe":"1h","candle_mode":"close",)"
              R"("price_alert_enabled":false,"price_max":0.0,"price_min":0.0,)"
              R"("rsi_enabled":true,"rsi_period":14,"rsi_alert_enabled":false,"rsi_max":70.0,"rsi_min":30.0,)"
              R"("ma_enabled":true,"ma_period":20,"ma_cross_alert":false,)"
              R"("macd_enabled":true,"macd_fast":12,"macd_slow":26,"macd_signal":9,"macd_cross_alert":false,)"
              R"("bb_enabled":true,"bb_period":20,"bb_std":2.0,"bb_touch_alert":false,)"
              R"("vol_enabled":true,"vol_avg_period":20,"vol_alert_enabled":false,"vol_ratio_pct":150.0})");
    // Checked separately because the JSON values 0.0 and 0 compare equal, so only the kind queries
    // tell them apart.
    EXPECT_TRUE(default_watchlist_item()["price_max"].is_number_float());
    EXPECT_TRUE(default_watchlist_item()["rsi_period"].is_number_integer());
}

TEST(ItemLabel, JoinsSymbolExchangeAndTimeframe) {
    EXPECT_EQ(item_label(default_watchlist_item()), "BTC/USDT (binance, 1h)");
    // Members given in a different order still produce the same label layout.
    EXPECT_EQ(item_label(WatchlistItem{{"timeframe", "4h"}, {"symbol", "SOL/USDT"}, {"exchange_id", "bybit"}}),
              "SOL/USDT (bybit, 4h)");
    // A hand-edited file may hold another kind: it shows as its JSON text.
    EXPECT_EQ(item_label(with(default_watchlist_item(), {{"symbol", 42}, {"timeframe", 1.5}})),
              "42 (binance, 1.5)");
}

TEST(ItemLabel, MissingKeyIsNamed) {
    for (const char* key : {"symbol", "exchange_id", "timeframe"}) {
        SCOPED_TRACE(key);
        // Each of the three keys is removed in turn, and the error names exactly that one.
        EXPECT_EQ(missing_key_of([&] { item_label(without(default_watchlist_item(), {key})); }), key);
    }
}

TEST(ComputeNeededCandles, FollowsTheLargestSwitchedOnTermAndTheCap) {
    const WatchlistItem all_off = {{"rsi_enabled", false}, {"macd_enabled", false}, {"ma_enabled", false},
                                   {"bb_enabled", false},  {"vol_enabled", false}};
    struct Case {
        const char* name;
        WatchlistItem item;
        int expected;
    };
    const WatchlistItem defaults = default_watchlist_item();
    // Traced numbers: MA, BB and volume give twice the period plus one (400 → 801, 300 → 601, 250
    // → 501). RSI gives six times plus one (166 → 997, 100 → 601), while 167 would give 1003 and
    // is capped at 1000. The defaults' terms all fall below 301, so the floor applies. Missing
    // switches count as off, so even an empty object gives 301.
    const std::vector<Case> cases = {
        {"defaults", defaults, 301},
        {"all off, odd periods", with(with(defaults, all_off), {{"rsi_period", 999}, {"macd_slow", 999}}), 301},
        {"all off, periods missing",
         without(with(defaults, all_off), {"rsi_period", "macd_slow", "ma_period", "bb_period", "vol_avg_period"}),
         301},
        {"switches missing count as off", WatchlistItem::object(), 301},
        {"rsi 166", with(defaults, {{"rsi_period", 166}}), 997},
        {"rsi 167", with(defaults, {{"rsi_period", 167}}), 1000},
        {"rsi 200 is capped", with(defaults, {{"rsi_period", 200}}), 1000},
        {"macd slow 400", with(defaults, {{"macd_slow", 400}}), 1000},
        {"macd off ignores slow 400", with(defaults, {{"macd_enabled", false}, {"macd_slow", 400}}), 301},
        {"ma 400 below the cap", with(defaults, {{"ma_period", 400}}), 801},
        {"bb 300", with(defaults, {{"bb_period", 300}}), 601},
        {"vol 250", with(defaults, {{"vol_avg_period", 250}}), 501},
        {"period at the int limit", with(defaults, {{"rsi_period", INT_MAX}}), 1000},
        {"switch written as 1, period as 100.0", with(all_off, {{"rsi_enabled", 1}, {"rsi_period", 100.0}}), 601},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compute_needed_candles(c.item), c.expected);
    }
}

TEST(ComputeNeededCandles, SwitchedOnIndicatorNeedsItsPeriod) {
    const std::vector<std::pair<const char*, const char*>> pairs = {{"rsi_enabled", "rsi_period"},
                                                                    {"macd_enabled", "macd_slow"},
                                                                    {"ma_enabled", "ma_period"},
                                                                    {"bb_enabled", "bb_period"},
                                                                    {"vol_enabled", "vol_avg_period"}};
    for (const auto& [switch_key, period_key] : pairs) {
        SCOPED_TRACE(period_key);
        const WatchlistItem item = without(default_watchlist_item(), {period_key});
        EXPECT_EQ(missing_key_of([&] { compute_needed_candles(item); }), period_key);
        // Once its switch is off, the missing period is never read and the floor holds.
        EXPECT_EQ(compute_needed_candles(with(item, {{switch_key, false}})), 301);
    }
}

TEST(ComputeNeededCandles, UnusablePeriodIsAnError) {
    // The text "14" and the text "yes" are not coerced: a wrong kind is an error, not a default.
    EXPECT_THROW(compute_needed_candles(with(default_watchlist_item(), {{"rsi_period", "14"}})), std::runtime_error);
    EXPECT_THROW(compute_needed_candles(with(default_watchlist_item(), {{"rsi_enabled", "yes"}})), std::runtime_error);
}

TEST(TypedReaders, AcceptOnlyUnambiguousValues) {
    const WatchlistItem item = {{"int", 14},          {"int_real", 14.0},   {"half", 14.5},  {"big", 1e12},
                                {"neg", -3},          {"text_num", "14"},   {"true", true},  {"false", false},
                                {"one", 1},           {"zero", 0},          {"two", 2},      {"one_real", 1.0},
                                {"null", nullptr},    {"text", "BTC/USDT"}, {"real", 70.5},  {"array", {1, 2}},
                                {"huge", 3000000000u}};

    EXPECT_EQ(item_int(item, "int"), 14);
    // A real with no fraction is accepted as a whole number. 14.5, 1e12 and 3000000000 are
    // rejected, the last two because they do not fit an int.
    EXPECT_EQ(item_int(item, "int_real"), 14);
    EXPECT_EQ(item_int(item, "neg"), -3);
    for (const char* key : {"half", "big", "text_num", "true", "null", "array", "huge"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(item_int(item, key), std::runtime_error);
    }

    EXPECT_TRUE(item_flag(item, "true"));
    EXPECT_FALSE(item_flag(item, "false"));
    // Flags accept 1, 1.0 and 0 besides true and false. 2, text, null and 14.5 are rejected.
    EXPECT_TRUE(item_flag(item, "one"));
    EXPECT_TRUE(item_flag(item, "one_real"));
    EXPECT_FALSE(item_flag(item, "zero"));
    for (const char* key : {"two", "text", "null", "half"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(item_flag(item, key), std::runtime_error);
    }

    EXPECT_DOUBLE_EQ(item_real(item, "real"), 70.5);
    // A whole number reads as a real.
    EXPECT_DOUBLE_EQ(item_real(item, "int"), 14.0);
    for (const char* key : {"text_num", "true", "null"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(item_real(item, key), std::runtime_error);
    }

    EXPECT_EQ(item_text(item, "text"), "BTC/USDT");
    // Non-text values come back as their JSON text, as in item_label.
    EXPECT_EQ(item_text(item, "int"), "14");
}

TEST(TypedReaders, KindErrorNamesTheKeyAndWhatWasExpected) {
    // MissingKeyError is a runtime_error, so it has to be caught first to prove a wrong kind is
    // reported as something else.
    try {
        item_int(WatchlistItem{{"rsi_period", "fourteen"}}, "rsi_period");
        FAIL() << "no error";
    } catch (const MissingKeyError&) {
        FAIL() << "a wrong kind is not a missing key";
    } catch (const std::runtime_error& e) {
        // The offending value appears in its JSON form, quotes included.
        EXPECT_STREQ(e.what(), "key 'rsi_period' must be a whole number, not \"fourteen\"");
    }
}

TEST(TypedReaders, PlainFormsRequireTheKeyAndFallbackFormsDoNot) {
    const WatchlistItem empty = WatchlistItem::object();
    EXPECT_EQ(missing_key_of([&] { item_text(empty, "symbol"); }), "symbol");
    EXPECT_EQ(missing_key_of([&] { item_flag(empty, "rsi_enabled"); }), "rsi_enabled");
    EXPECT_EQ(missing_key_of([&] { item_int(empty, "rsi_period"); }), "rsi_period");
    EXPECT_EQ(missing_key_of([&] { item_real(empty, "bb_std"); }), "bb_std");

    EXPECT_EQ(item_text_or(empty, "candle_mode", "close"), "close");
    EXPECT_EQ(item_text_or(WatchlistItem{{"candle_mode", "open"}}, "candle_mode", "close"), "open");
    EXPECT_FALSE(item_flag_or(empty, "price_alert_enabled", false));
    EXPECT_TRUE(item_flag_or(WatchlistItem{{"price_alert_enabled", true}}, "price_alert_enabled", false));
    // A present value of the wrong kind is not replaced by the fallback.
    EXPECT_THROW(item_flag_or(WatchlistItem{{"rsi_alert_enabled", "no"}}, "rsi_alert_enabled", false),
                 std::runtime_error);
}

TEST(TypedReaders, EntryThatIsNotAnObjectIsAnError) {
    // Even the _or form rejects an entry that is not an object, instead of falling back.
    EXPECT_THROW(item_label(WatchlistItem::array({"BTC/USDT", "binance", "1h"})), std::runtime_error);
    EXPECT_THROW(item_text_or(WatchlistItem("1h"), "timeframe", "1h"), std::runtime_error);
}

}  // namespace
}  // namespace velquist
