#pragma once

// Candle answers in each exchange's wire format, built from rows oldest first. Header-only so the
// benchmarks can use it too.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "market/market_data_client.h"

namespace velquist::test {

inline constexpr double GATE_CONTRACT_SIZE = 0.5;

// Shortest text that reads back to the same double.
inline std::string number_text(double value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// `count` candles `step_ms` apart ending with the one opening at `last_ts`; prices move in quarter
// steps so their text form is exact.
inline std::vector<OhlcvRow> make_candles(int count, std::int64_t last_ts, std::int64_t step_ms, double base = 42000.0) {
    std::vector<OhlcvRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    double open = base;
    for (int i = 0; i < count; ++i) {
        const double close = open + ((i * 7919) % 41 - 20) * 0.25;
        const double high = std::max(open, close) + (i % 5) * 0.5;
        const double low = std::min(open, close) - (i % 3) * 0.75;
        const double volume = 10.0 + (i * 104729 % 997) * 0.125;
        rows.push_back({static_cast<double>(last_ts - (count - 1 - i) * step_ms), open, high, low, close, volume});
        open = close;
    }
    return rows;
}

// The JSON text an exchange sends for these candles (given oldest first), in its own row order.
// A perpetual's answer uses the exchange's contract format: OKX counts 100 contracts per base unit
// in vol and the base amount in volCcy; Gate sends futures objects counting contracts of
// GATE_CONTRACT_SIZE base units.
inline std::string candles_answer(std::string_view exchange_id, const std::vector<OhlcvRow>& rows,
                                  bool perpetual = false) {
    using nlohmann::json;
    const auto t_ms = [](const OhlcvRow& r) { return static_cast<std::int64_t>(r[0]); };
    const auto n = [](double v) { return number_text(v); };
    json list = json::array();
    if (exchange_id == "binance" || exchange_id == "binanceusdm") {
        for (const auto& r : rows)
            list.push_back({t_ms(r), n(r[1]), n(r[2]), n(r[3]), n(r[4]), n(r[5]), t_ms(r) + 59999, "0", 100, "0", "0", "0"});
        return list.dump();
    }
    if (exchange_id == "bybit") {
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            const auto& r = *it;
            list.push_back({std::to_string(t_ms(r)), n(r[1]), n(r[2]), n(r[3]), n(r[4]), n(r[5]), n(r[5] * r[4])});
        }
        return json{{"retCode", 0}, {"retMsg", "OK"},
                    {"result", {{"category", perpetual ? "linear" : "spot"}, {"symbol", "X"}, {"list", list}}},
                    {"retExtInfo", json::object()}, {"time", 0}}
            .dump();
    }
    if (exchange_id == "okx") {
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            const auto& r = *it;
            // Spot: vol is the base amount; a swap counts contracts in vol (here 100 per unit) and the base in volCcy.
            const std::string vol = perpetual ? n(r[5] * 100) : n(r[5]);
            const std::string vol_ccy = perpetual ? n(r[5]) : n(r[5] * r[4]);
            list.push_back({std::to_string(t_ms(r)), n(r[1]), n(r[2]), n(r[3]), n(r[4]), vol, vol_ccy, "0",
                            it == rows.rbegin() ? "0" : "1"});
        }
        return json{{"code", "0"}, {"msg", ""}, {"data", list}}.dump();
    }
    if (exchange_id == "kucoin") {
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            const auto& r = *it;
            list.push_back({std::to_string(t_ms(r) / 1000), n(r[1]), n(r[4]), n(r[2]), n(r[3]), n(r[5]), n(r[5] * r[4])});
        }
        return json{{"code", "200000"}, {"data", list}}.dump();
    }
    if (exchange_id == "gateio") {
        for (const auto& r : rows) {
            if (perpetual) {
                list.push_back({{"t", t_ms(r) / 1000}, {"v", r[5] / GATE_CONTRACT_SIZE}, {"c", n(r[4])}, {"h", n(r[2])},
                                {"l", n(r[3])}, {"o", n(r[1])}, {"sum", n(r[5] * r[4])}});
            } else {
                list.push_back({std::to_string(t_ms(r) / 1000), n(r[5] * r[4]), n(r[4]), n(r[2]), n(r[3]), n(r[1]),
                                n(r[5]), "true"});
            }
        }
        return list.dump();
    }
    return "[]";
}

}  // namespace velquist::test
