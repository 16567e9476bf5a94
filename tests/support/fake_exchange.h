#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "market/market_data_client.h"
#include "support/loopback_server.h"

namespace velquist::test {

// One exchange's public candle endpoint on a loopback server, answering in the exchange's own
// format from candles set per symbol: counts, windows and paging parameters are honoured with the
// exchange's per-request caps, rows come in the exchange's order, and a symbol without candles gets
// the exchange's unknown-symbol answer. Routes added to the server later take precedence, so a test
// can still make any request fail.
class FakeExchange {
public:
    FakeExchange(std::string exchange_id, LoopbackServer& server);

    // Candles of a unified symbol ("BTC/USDT", "BTC/USDT:USDT"), oldest first; replaces earlier ones.
    void set_candles(const std::string& symbol, std::vector<OhlcvRow> rows);

    // Options for make_exchange: this server, no spacing between requests.
    ExchangeOptions options() const;

    const std::string& exchange_id() const { return id_; }

private:
    void answer(const httplib::Request& request, httplib::Response& response);
    void answer_contract(const httplib::Request& request, httplib::Response& response);
    std::string key(const std::string& unified) const;

    std::string id_;
    LoopbackServer& server_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<OhlcvRow>> candles_;  // by the exchange's own instrument name
};

}  // namespace velquist::test
