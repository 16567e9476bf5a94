/*
 * Turns a client's raw candle rows into the column table and formats epoch-millisecond times as
 * UTC text. fetch_ohlcv_df makes one fetch, reserves every column up front and throws on the first
 * row with the wrong width or a bad open time, so a table is returned whole or not at all.
 * drop_forming_candle trims the newest row afterwards, and format_ts works by integer calendar
 * arithmetic alone.
 */
#include "analysis/candles.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace velquist {

namespace {

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil_from_days); no time zone
// database and no thread-unsafe C time functions involved.
void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    // Day 0 traces as doe 135080, yoe 369, doy 306, mp 10, giving 1970-01-01; the shift starts
    // each year in March so the leap day ends it.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

// The open time must be a whole number of milliseconds that fits the column.
std::int64_t open_time_ms(double value, std::size_t position) {
    constexpr double limit = 9223372036854775808.0;  // 2^63
    // 2^63 is exact as a double, so values from -2^63 up to but not including 2^63 fit the cast;
    // not-a-number, infinities and fractions are refused.
    if (!std::isfinite(value) || std::trunc(value) != value || value < -limit || value >= limit) {
        char shown[64];
        std::snprintf(shown, sizeof shown, "%.17g", value);
        throw std::runtime_error("candle at position " + std::to_string(position) +
                                 " has an invalid open time: " + shown);
    }
    return static_cast<std::int64_t>(value);
}

}  // namespace

std::string format_ts(std::int64_t epoch_ms) {
    constexpr std::int64_t ms_per_day = 86'400'000;
    // Floor division without forming days * ms_per_day, which overflows near the int64 limits.
    std::int64_t days = epoch_ms / ms_per_day;
    std::int64_t ms_of_day = epoch_ms % ms_per_day;
    // For -1 ms the remainder is -1, so it becomes 86399999 and days becomes -1, giving 1969-12-31
    // 23:59:59.999000.
    if (ms_of_day < 0) {
        ms_of_day += ms_per_day;
        --days;
    }

    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    civil_from_days(days, year, month, day);
    const auto seconds_of_day = static_cast<unsigned>(ms_of_day / 1000);
    const auto millis = static_cast<unsigned>(ms_of_day % 1000);

    char text[64];
    int length = std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u", static_cast<long long>(year),
                               month, day, seconds_of_day / 3600, seconds_of_day / 60 % 60, seconds_of_day % 60);
    // Milliseconds are shown as six digits, so 5 ms becomes ".005000".
    if (millis != 0) std::snprintf(text + length, sizeof text - length, ".%06u", millis * 1000);
    return text;
}

CandleTable fetch_ohlcv_df(MarketDataClient& exchange, const std::string& symbol, const std::string& timeframe,
                           int limit) {
    const std::vector<OhlcvRow> rows = exchange.fetch_ohlcv(symbol, timeframe, limit);

    CandleTable table;
    const std::size_t n = rows.size();
    table.ts.reserve(n);
    for (Series* column : {&table.open, &table.high, &table.low, &table.close, &table.volume}) column->reserve(n);

    for (std::size_t i = 0; i < n; ++i) {
        const OhlcvRow& row = rows[i];
        // The width is checked before any index is read, so a short row gives an error rather than
        // an out-of-range read.
        if (row.size() != 6)
            throw std::runtime_error("candle at position " + std::to_string(i) + " has " + std::to_string(row.size()) +
                                     " values instead of 6");
        table.ts.push_back(open_time_ms(row[0], i));
        table.open.push_back(row[1]);
        table.high.push_back(row[2]);
        table.low.push_back(row[3]);
        table.close.push_back(row[4]);
        table.volume.push_back(row[5]);
    }
    return table;
}

void drop_forming_candle(CandleTable& table, const WatchlistItem& item) {
    if (item_text_or(item, "candle_mode", "close") != "close" || table.size() <= 1) return;
    table.ts.pop_back();
    for (Series* column : {&table.open, &table.high, &table.low, &table.close, &table.volume})
        if (!column->empty()) column->pop_back();
}

}  // namespace velquist
