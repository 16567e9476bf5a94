#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace velquist {

// The exchanges whose public candles the tool reads, in the order the Exchange box offers them.
inline constexpr std::array<std::string_view, 6> EXCHANGES = {
    "binance", "binanceusdm", "bybit", "okx", "kucoin", "gateio"};

inline constexpr std::array<std::string_view, 7> TIMEFRAMES = {
    "1m", "5m", "15m", "30m", "1h", "4h", "1d"};

inline constexpr std::array<std::string_view, 5> WATCHLIST_TIMEFRAMES = {
    "15m", "30m", "1h", "4h", "1d"};

// GET INFO only; refused for the watchlist and dropped when the configuration file is read.
inline constexpr std::array<std::string_view, 2> VIEW_ONLY_TIMEFRAMES = {"1m", "5m"};

// Seconds between two scans of a timeframe's entries.
inline constexpr std::array<std::pair<std::string_view, int>, 5> DEFAULT_POLL_BY_TF = {{
    {"15m", 30}, {"30m", 60}, {"1h", 90}, {"4h", 300}, {"1d", 900}}};

// Used for a timeframe that DEFAULT_POLL_BY_TF lacks (a hand-edited "2h", say).
inline constexpr int FALLBACK_POLL_SECONDS = 30;

inline constexpr int MAX_CANDLES_PER_REQUEST = 1000;

constexpr int default_poll_seconds(std::string_view timeframe) {
    for (const auto& [tf, seconds] : DEFAULT_POLL_BY_TF)
        if (tf == timeframe) return seconds;
    return FALLBACK_POLL_SECONDS;
}

constexpr bool is_view_only_timeframe(std::string_view timeframe) {
    for (auto tf : VIEW_ONLY_TIMEFRAMES)
        if (tf == timeframe) return true;
    return false;
}

}  // namespace velquist
