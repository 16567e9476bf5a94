// Reading one exchange answer of 1000 candles into the candle table: the JSON parse, the checks on
// every value, the reordering to oldest first and the table's columns. The network is left out.

#include <string>

#include <benchmark/benchmark.h>

#include "analysis/candles.h"
#include "analysis/constants.h"
#include "market/exchange_api.h"
#include "support/exchange_answers.h"

namespace {

using namespace velquist;

// A client whose "request" is reading a body already at hand.
class ParsingClient final : public MarketDataClient {
public:
    ParsingClient(const market::ExchangeApi& api, HttpResponse response)
        : api_(api), instrument_(api.instrument(market::parse_symbol(api.id(), "BTC/USDT"))), response_(std::move(response)) {}

    std::vector<OhlcvRow> fetch_ohlcv(const std::string&, const std::string&, int) override {
        return api_.parse_candles(instrument_, response_);
    }

private:
    const market::ExchangeApi& api_;
    market::Instrument instrument_;
    HttpResponse response_;
};

void BM_ParseAnswerToCandleTable(benchmark::State& state) {
    const std::string id(EXCHANGES[static_cast<std::size_t>(state.range(0))]);
    state.SetLabel(id);
    const auto* api = market::find_exchange_api(id);
    HttpResponse response;
    response.status = 200;
    response.body = test::candles_answer(id, test::make_candles(1000, 1704067200000, 60000));
    ParsingClient client(*api, std::move(response));
    for (auto _ : state) {
        CandleTable table = fetch_ohlcv_df(client, "BTC/USDT", "1m", 1000);
        benchmark::DoNotOptimize(table);
        if (table.size() != 1000) state.SkipWithError("wrong candle count");
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

BENCHMARK(BM_ParseAnswerToCandleTable)->DenseRange(0, static_cast<int>(EXCHANGES.size()) - 1)->Unit(benchmark::kMicrosecond);

}  // namespace
