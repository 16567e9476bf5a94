#include "analysis/indicators.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace velquist {

namespace {

// Periods come from the record unchecked (a hand-edited file may hold 0 or -3).
void require_positive(int value, const char* what) {
    if (value < 1) throw std::runtime_error(std::string(what) + " must be at least 1, not " + std::to_string(value));
}

// Exponentially weighted mean in its unadjusted, recursive form. A not-a-number input is not skipped
// in time: it ages the old mean's weight, so the next number counts for more. Only numbers count
// towards the minimum count.
class Ewm {
public:
    Ewm(double alpha, long min_count) : alpha_(alpha), keep_(1.0 - alpha), min_count_(min_count) {}

    // Feed the next position (the first call is position 0) and get the output there.
    double step(double x) {
        const bool number = !std::isnan(x);
        if (number) ++count_;
        if (!std::isnan(mean_)) {
            weight_ *= keep_;
            if (number) {
                // Equal values leave the mean untouched, so a flat series gives exactly its value.
                if (mean_ != x) mean_ = (weight_ * mean_ + alpha_ * x) / (weight_ + alpha_);
                weight_ = 1.0;
            }
        } else if (number) {
            mean_ = x;
        }
        return count_ >= min_count_ ? mean_ : NaN;
    }

private:
    double alpha_;
    double keep_;
    long min_count_;
    long count_ = 0;
    double mean_ = NaN;
    double weight_ = 1.0;
};

double span_alpha(int span) { return 2.0 / (static_cast<double>(span) + 1.0); }

// Rolling mean, and the rolling sample variance when `variance` is given, over windows of `period` values; a
// window holding a non-finite value gives not-a-number.
//
// The window keeps running sums of deviations from a reference value taken from the window, s1 of
// the deviations and s2 of their squares. Beside them it keeps a bound on the rounding the running
// updates may have gathered; once that bound could reach about 256 units in the last place of the
// mean (or of the variance), the sums are recomputed from scratch around the newest value. So a long
// table never drifts, and a window whose prices fall from 65000 to 0.001 is as accurate as any other.
// The sums are also recomputed when the window has just become flat: every deviation is then exactly
// 0, the mean is exactly the repeated price and the variance exactly 0, and they stay so while the
// window stays flat, so the bands lie exactly on a flat price. The schedule of recomputing does not
// depend on whether the variance is wanted, so the middle band is bit for bit the moving average.
void rolling_stats(const Series& x, int period, double* mean, double* variance) {
    constexpr double headroom = 256.0;
    const std::size_t n = x.size();
    const std::size_t p = static_cast<std::size_t>(period);
    const double count = static_cast<double>(period);

    std::size_t clean_from = 0;  // windows starting before this hold a non-finite value
    std::size_t run = 0;         // equal values ending at the current position
    bool sums_valid = false;
    double ref = 0.0, s1 = 0.0, s2 = 0.0;
    double bound1 = 0.0, bound2 = 0.0;  // what the rounding of s1 and s2 is proportional to

    for (std::size_t t = 0; t < n; ++t) {
        const double v = x[t];
        if (!std::isfinite(v)) clean_from = t + 1;
        run = (t > 0 && v == x[t - 1]) ? run + 1 : 1;

        if (t + 1 < p || t + 1 - p < clean_from) {
            mean[t] = NaN;
            if (variance) variance[t] = NaN;
            sums_valid = false;
            continue;
        }

        double m = 0.0, var_sum = 0.0;  // mean and the sum of squared deviations from it
        bool recompute = !sums_valid || run == p;
        if (!recompute) {
            // A value's deviation is computed the same way when it enters and when it leaves, so
            // only the additions below round.
            const double d_in = v - ref;
            const double d_out = x[t - p] - ref;
            s1 += d_in - d_out;
            bound1 += std::abs(d_in) + std::abs(d_out) + std::abs(s1);
            m = ref + s1 / count;
            s2 += d_in * d_in - d_out * d_out;
            bound2 += d_in * d_in + d_out * d_out + std::abs(s2);
            var_sum = s2 - s1 * s1 / count;
            recompute = bound1 > headroom * count * std::abs(m) ||
                        bound2 + 2.0 * std::abs(s1) * bound1 / count > headroom * var_sum;
        }
        if (recompute) {
            ref = v;
            s1 = s2 = bound1 = bound2 = 0.0;
            for (std::size_t i = t + 1 - p; i <= t; ++i) {
                const double d = x[i] - ref;
                s1 += d;
                bound1 += std::abs(d);
                s2 += d * d;
            }
            bound2 = s2;
            sums_valid = true;
            m = ref + s1 / count;
            var_sum = s2 - s1 * s1 / count;
        }

        mean[t] = m;
        if (variance) {
            // Divisor period - 1: with a period of 1 there is no sample deviation.
            variance[t] = p > 1 ? std::max(0.0, var_sum) / (count - 1.0) : NaN;
        }
    }
}

}  // namespace

Series calc_rsi(const Series& close, int period) {
    require_positive(period, "RSI period");
    Series rsi(close.size());
    Ewm avg_gain(1.0 / period, period);
    Ewm avg_loss(1.0 / period, period);
    for (std::size_t t = 0; t < close.size(); ++t) {
        const double delta = t == 0 ? NaN : close[t] - close[t - 1];
        double gain = delta, loss = delta;  // not-a-number stays not-a-number
        if (!std::isnan(delta)) {
            gain = delta > 0.0 ? delta : 0.0;
            loss = delta < 0.0 ? -delta : 0.0;
        }
        const double g = avg_gain.step(gain);
        const double l = avg_loss.step(loss);
        // No losses at all: the ratio is undefined, not infinite (so no RSI of 100).
        const double rs = l == 0.0 ? NaN : g / l;
        rsi[t] = 100.0 - 100.0 / (1.0 + rs);
    }
    return rsi;
}

Series calc_ma(const Series& close, int period) {
    require_positive(period, "MA period");
    Series ma(close.size());
    rolling_stats(close, period, ma.data(), nullptr);
    return ma;
}

MacdSeries calc_macd(const Series& close, int fast, int slow, int signal) {
    require_positive(fast, "MACD fast span");
    require_positive(slow, "MACD slow span");
    require_positive(signal, "MACD signal span");
    const std::size_t n = close.size();
    MacdSeries out{Series(n), Series(n), Series(n)};
    Ewm ema_fast(span_alpha(fast), 1);
    Ewm ema_slow(span_alpha(slow), 1);
    Ewm ema_signal(span_alpha(signal), 1);
    for (std::size_t t = 0; t < n; ++t) {
        const double line = ema_fast.step(close[t]) - ema_slow.step(close[t]);
        const double sig = ema_signal.step(line);
        out.macd[t] = line;
        out.signal[t] = sig;
        out.hist[t] = line - sig;
    }
    return out;
}

BollingerSeries calc_bb(const Series& close, int period, double std_mult) {
    require_positive(period, "BB period");
    const std::size_t n = close.size();
    BollingerSeries out{Series(n), Series(n), Series(n)};
    // The variance goes to `upper` first and is turned into the band in place.
    rolling_stats(close, period, out.middle.data(), out.upper.data());
    for (std::size_t t = 0; t < n; ++t) {
        const double width = std_mult * std::sqrt(out.upper[t]);
        out.upper[t] = out.middle[t] + width;
        out.lower[t] = out.middle[t] - width;
    }
    return out;
}

double last_value(const Series& series) { return series.empty() ? NaN : series.back(); }

double tail_mean(const Series& values, int period) {
    require_positive(period, "volume average period");
    const std::size_t count = std::min(values.size(), static_cast<std::size_t>(period));
    double sum = 0.0;
    std::size_t numbers = 0;
    for (std::size_t i = values.size() - count; i < values.size(); ++i) {
        if (std::isnan(values[i])) continue;
        sum += values[i];
        ++numbers;
    }
    return numbers == 0 ? NaN : sum / static_cast<double>(numbers);
}

}  // namespace velquist
