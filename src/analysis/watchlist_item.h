#pragma once

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace velquist {

// The per-pair configuration record: a flat JSON object that keeps its key order, so an entry read
// from the configuration file is held (and written back) exactly as read.
using WatchlistItem = nlohmann::ordered_json;

// A required key is absent: "missing key 'rsi_period'".
class MissingKeyError : public std::runtime_error {
public:
    explicit MissingKeyError(const std::string& key);
    const std::string& key() const noexcept { return key_; }

private:
    std::string key_;
};

// A new record with the 28 members in record order and their kinds (reals stay reals).
WatchlistItem default_watchlist_item();

// Typed readers shared by every user of a record. The plain forms require the key (MissingKeyError);
// the _or forms give the fallback when the key is absent. A value of an unusable kind throws
// std::runtime_error naming the key. Tolerated: a flag written as 0 or 1, a whole number written as
// 14.0, a real written as a whole number; the text readers give any other kind as its JSON text.
std::string item_text(const WatchlistItem& item, const std::string& key);
std::string item_text_or(const WatchlistItem& item, const std::string& key, const std::string& fallback);
bool item_flag(const WatchlistItem& item, const std::string& key);
bool item_flag_or(const WatchlistItem& item, const std::string& key, bool fallback);
int item_int(const WatchlistItem& item, const std::string& key);
double item_real(const WatchlistItem& item, const std::string& key);

// "BTC/USDT (binance, 1h)".
std::string item_label(const WatchlistItem& item);

// How many candles to fetch so that the last value of every switched-on indicator is accurate.
int compute_needed_candles(const WatchlistItem& item);

}  // namespace velquist
