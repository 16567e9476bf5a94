// The indicator work of one scan: RSI 14, MA 20, MACD 12/26/9, BB 20/2.0 and the volume mean, over
// the most candles one request brings back.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "analysis/indicators.h"

namespace {

using velquist::Series;
using velquist::tail_mean;

constexpr std::size_t kCandles = 1000;

// A deterministic random walk: the linear congruential step wraps around the width of unsigned,
// bits 16 to 30 of the state give 0 to 32767, and the factor then lies in [0.99, 1.01), so each
// value moves at most 1% from the last and stays positive. The same seed always gives the same
// series, so runs compare.
Series wandering(std::size_t n, double start, unsigned seed) {
    Series s(n);
    double value = start;
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        value *= 1.0 + (static_cast<double>(seed >> 16 & 0x7fff) / 32768.0 - 0.5) * 0.02;
        s[i] = value;
    }
    return s;
}

void BM_FullIndicatorSet(benchmark::State& state) {
    const Series close = wandering(kCandles, 65000.0, 7);
    const Series volume = wandering(kCandles, 1200.0, 11);
    for (auto _ : state) {
        Series rsi = velquist::calc_rsi(close, 14);
        Series ma = velquist::calc_ma(close, 20);
        velquist::MacdSeries macd = velquist::calc_macd(close, 12, 26, 9);
        velquist::BollingerSeries bb = velquist::calc_bb(close, 20, 2.0);
        double vol_avg = tail_mean(volume, 20);
        // Passing each result's data keeps the compiler from dropping any of the computations as
        // unused.
        benchmark::DoNotOptimize(rsi.data());
        benchmark::DoNotOptimize(ma.data());
        benchmark::DoNotOptimize(macd.hist.data());
        benchmark::DoNotOptimize(bb.lower.data());
        benchmark::DoNotOptimize(vol_avg);
    }
    // Items are counted per candle, so the reported rate is candles per second of full indicator
    // work.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kCandles));
}
BENCHMARK(BM_FullIndicatorSet)->Unit(benchmark::kMicrosecond);

void BM_Rsi(benchmark::State& state) {
    const Series close = wandering(kCandles, 65000.0, 7);
    for (auto _ : state) benchmark::DoNotOptimize(velquist::calc_rsi(close, 14).data());
}
BENCHMARK(BM_Rsi)->Unit(benchmark::kMicrosecond);

void BM_Macd(benchmark::State& state) {
    const Series close = wandering(kCandles, 65000.0, 7);
    for (auto _ : state) benchmark::DoNotOptimize(velquist::calc_macd(close, 12, 26, 9).hist.data());
}
BENCHMARK(BM_Macd)->Unit(benchmark::kMicrosecond);

// The rolling window's cost must not grow with its period.
void BM_BollingerByPeriod(benchmark::State& state) {
    const Series close = wandering(kCandles, 65000.0, 7);
    const int period = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(velquist::calc_bb(close, period, 2.0).upper.data());
}
// With period 400 only 601 of the 1000 positions get a value, against 981 for period 20, so the
// two runs do not cover equal numbers of windows.
BENCHMARK(BM_BollingerByPeriod)->Arg(20)->Arg(400)->Unit(benchmark::kMicrosecond);

}  // namespace
