#include "analysis/watchlist_item.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "analysis/constants.h"

namespace velquist {

namespace {

// A short form of a value for error texts; a hand-edited file may hold a very long one.
std::string shown(const WatchlistItem& value) {
    std::string text = value.dump();
    constexpr std::size_t limit = 40;
    if (text.size() > limit) text = text.substr(0, limit) + "...";
    return text;
}

[[noreturn]] void wrong_kind(const std::string& key, const char* expected, const WatchlistItem& value) {
    throw std::runtime_error("key '" + key + "' must be " + expected + ", not " + shown(value));
}

// The value stored under `key`, or nullptr when the record lacks it.
const WatchlistItem* find_value(const WatchlistItem& item, const std::string& key) {
    if (!item.is_object()) throw std::runtime_error("watchlist entry is not a JSON object");
    auto it = item.find(key);
    return it == item.end() ? nullptr : &*it;
}

const WatchlistItem& require(const WatchlistItem& item, const std::string& key) {
    const WatchlistItem* value = find_value(item, key);
    if (!value) throw MissingKeyError(key);
    return *value;
}

std::string text_of(const WatchlistItem& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

bool flag_of(const std::string& key, const WatchlistItem& value) {
    if (value.is_boolean()) return value.get<bool>();
    // A hand-edited file may write a switch as 0 or 1; anything else has no clear meaning.
    if (value.is_number()) {
        double number = value.get<double>();
        if (number == 0.0) return false;
        if (number == 1.0) return true;
    }
    wrong_kind(key, "true or false", value);
}

}  // namespace

MissingKeyError::MissingKeyError(const std::string& key)
    : std::runtime_error("missing key '" + key + "'"), key_(key) {}

WatchlistItem default_watchlist_item() {
    WatchlistItem item = WatchlistItem::object();
    item["exchange_id"] = "binance";
    item["symbol"] = "BTC/USDT";
    item["timeframe"] = "1h";
    item["candle_mode"] = "close";
    item["price_alert_enabled"] = false;
    item["price_max"] = 0.0;
    item["price_min"] = 0.0;
    item["rsi_enabled"] = true;
    item["rsi_period"] = 14;
    item["rsi_alert_enabled"] = false;
    item["rsi_max"] = 70.0;
    item["rsi_min"] = 30.0;
    item["ma_enabled"] = true;
    item["ma_period"] = 20;
    item["ma_cross_alert"] = false;
    item["macd_enabled"] = true;
    item["macd_fast"] = 12;
    item["macd_slow"] = 26;
    item["macd_signal"] = 9;
    item["macd_cross_alert"] = false;
    item["bb_enabled"] = true;
    item["bb_period"] = 20;
    item["bb_std"] = 2.0;
    item["bb_touch_alert"] = false;
    item["vol_enabled"] = true;
    item["vol_avg_period"] = 20;
    item["vol_alert_enabled"] = false;
    item["vol_ratio_pct"] = 150.0;
    return item;
}

// Every kind has a plain text form, so text never fails on kind: a text as it is, anything else as
// its JSON text (a symbol written as 42 reads "42" and the exchange rejects it in its own words).
std::string item_text(const WatchlistItem& item, const std::string& key) {
    return text_of(require(item, key));
}

std::string item_text_or(const WatchlistItem& item, const std::string& key, const std::string& fallback) {
    const WatchlistItem* value = find_value(item, key);
    return value ? text_of(*value) : fallback;
}

bool item_flag(const WatchlistItem& item, const std::string& key) {
    return flag_of(key, require(item, key));
}

bool item_flag_or(const WatchlistItem& item, const std::string& key, bool fallback) {
    const WatchlistItem* value = find_value(item, key);
    return value ? flag_of(key, *value) : fallback;
}

int item_int(const WatchlistItem& item, const std::string& key) {
    const WatchlistItem& value = require(item, key);
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(highest)) return static_cast<int>(number);
    } else if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        if (number >= lowest && number <= highest) return static_cast<int>(number);
    } else if (value.is_number_float()) {
        // 14.0 is an unambiguous 14; 14.5 is not a whole number.
        double number = value.get<double>();
        if (std::isfinite(number) && std::trunc(number) == number && number >= lowest && number <= highest)
            return static_cast<int>(number);
    }
    wrong_kind(key, "a whole number", value);
}

double item_real(const WatchlistItem& item, const std::string& key) {
    const WatchlistItem& value = require(item, key);
    if (!value.is_number()) wrong_kind(key, "a number", value);
    return value.get<double>();
}

std::string item_label(const WatchlistItem& item) {
    std::string symbol = item_text(item, "symbol");
    std::string exchange_id = item_text(item, "exchange_id");
    std::string timeframe = item_text(item, "timeframe");
    return symbol + " (" + exchange_id + ", " + timeframe + ")";
}

int compute_needed_candles(const WatchlistItem& item) {
    // 64-bit products: a hand-edited period near the int limit must not overflow.
    std::int64_t largest = 300;
    auto consider = [&](const char* enabled_key, const char* period_key, std::int64_t factor) {
        if (item_flag_or(item, enabled_key, false))
            largest = std::max(largest, factor * item_int(item, period_key));
    };
    consider("rsi_enabled", "rsi_period", 6);
    consider("macd_enabled", "macd_slow", 6);
    consider("ma_enabled", "ma_period", 2);
    consider("bb_enabled", "bb_period", 2);
    consider("vol_enabled", "vol_avg_period", 2);
    std::int64_t count = largest + 1;
    return count > MAX_CANDLES_PER_REQUEST ? MAX_CANDLES_PER_REQUEST : static_cast<int>(count);
}

}  // namespace velquist
