#pragma once

#include <limits>
#include <vector>

namespace velquist {

// One value per row of the close column it was computed from; not-a-number where undefined.
using Series = std::vector<double>;

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

Series calc_rsi(const Series& close, int period = 14);
Series calc_ma(const Series& close, int period = 20);

struct MacdSeries {
    Series macd, signal, hist;
};
MacdSeries calc_macd(const Series& close, int fast = 12, int slow = 26, int signal = 9);

struct BollingerSeries {
    Series upper, middle, lower;
};
BollingerSeries calc_bb(const Series& close, int period = 20, double std_mult = 2.0);

// The value at the last position; not-a-number for an empty series.
double last_value(const Series& series);

// Mean of the last `period` values (all of them when fewer), leaving out not-a-number; not-a-number
// when the window holds no number.
double tail_mean(const Series& values, int period);

}  // namespace velquist
