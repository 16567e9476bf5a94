/*
 * Fetches an exchange's public candles through a table-driven exchange description
 * (`market::ExchangeApi`), which builds each query and parses each answer, while this client owns
 * the HTTP session and the pacing. `make_exchange` looks the description up by id and wraps it in
 * an `ExchangeClient`. `fetch_ohlcv` prepares the instrument once, then pages candles backwards.
 * Every request passes through `send`, which refuses to go out during a rate-limit cool-down and
 * otherwise sleeps to keep the spacing between starts. Every answer is read inside `checked`,
 * which turns a rate-limit error into a cool-down. The cool-down end, the last start time, the
 * back-off length and the prepared-instrument cache are shared state across all calls, so one
 * client serves one thread.
 */
#include <algorithm>
#include <map>
#include <thread>

#include "market/exchange_api.h"
#include "market/market_data_client.h"

namespace velquist {

namespace {

using Clock = std::chrono::steady_clock;
using Kind = ExchangeError::Kind;
using namespace std::chrono_literals;

// One request at a time with this much between starts keeps every exchange's documented limit
// with a wide margin.
constexpr auto DEFAULT_SPACING = 250ms;
// Back-off after a rate-limit answer that names no wait: 1 s, 2 s, 4 s ... up to a minute.
constexpr auto FIRST_BACKOFF = std::chrono::milliseconds(1s);
constexpr auto MAX_BACKOFF = std::chrono::milliseconds(60s);

// Real epoch milliseconds, handed to `candles_query`; the injected `now_` clock does not affect
// it, since that one only drives spacing and cool-downs.
std::int64_t wall_clock_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Rounds up and never shows less than one second: 1.2 s becomes "2 s", and 0 or a negative wait
// becomes "1 s".
std::string whole_seconds(Clock::duration wait) {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
    return std::to_string(std::max<std::int64_t>(seconds, 1)) + " s";
}

class ExchangeClient final : public MarketDataClient {
public:
    ExchangeClient(const market::ExchangeApi& api, ExchangeOptions options)
        : api_(api),
          base_url_(options.base_url.empty() ? std::string(api.default_base_url()) : options.base_url),
          spacing_(options.request_spacing < 0ms ? DEFAULT_SPACING : options.request_spacing),
          now_(options.now ? std::move(options.now) : [] { return Clock::now(); }),
          sleep_(options.sleep ? std::move(options.sleep) : [](Clock::duration wait) { std::this_thread::sleep_for(wait); }) {
        while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
    }

    std::vector<OhlcvRow> fetch_ohlcv(const std::string& symbol, const std::string& timeframe, int limit) override {
        // A zero or negative limit returns an empty result without any request, before the symbol
        // is even parsed.
        if (limit <= 0) return {};
        market::Instrument instrument = prepared(api_.instrument(market::parse_symbol(api_.id(), symbol)));
        const market::Timeframe frame = api_.timeframe(timeframe);
        const auto wanted = static_cast<std::size_t>(limit);
        const auto per_request = static_cast<std::size_t>(api_.max_rows_per_request(instrument));

        // Newest page first, then backwards from the oldest open time held, until enough came or the
        // exchange has no more. Of each older page only the candles before those held are kept.
        std::vector<OhlcvRow> rows;
        // Caps the loop even if the exchange keeps returning full pages that only overlap what is
        // held; for example, 1500 wanted at 1000 per request allows 3 pages.
        const std::size_t max_pages = wanted / per_request + 2;
        for (std::size_t pages = 0; rows.size() < wanted && pages < max_pages; ++pages) {
            const std::size_t count = std::min(wanted - rows.size(), per_request);
            std::optional<std::int64_t> before;
            // `before` is the open time of the oldest candle held, because rows are kept oldest
            // first.
            if (!rows.empty()) before = static_cast<std::int64_t>(rows.front()[0]);
            std::vector<OhlcvRow> page =
                candles(instrument, api_.candles_query(instrument, frame, static_cast<int>(count), before, wall_clock_ms()));
            // Drops overlap with the candles already held: if the oldest held opens at 1000 and
            // the page holds 800, 900 and 1000, only 800 and 900 remain.
            if (before) std::erase_if(page, [&](const OhlcvRow& row) { return row[0] >= rows.front()[0]; });
            // Measured after the overlap is removed, so a page that brought nothing new also
            // counts as short and ends the paging.
            const bool short_page = page.size() < count;
            rows.insert(rows.begin(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
            if (short_page) break;
        }
        // When a page returned more than was asked for, the oldest surplus is cut: 1005 rows for
        // 1000 wanted drops the first 5.
        if (rows.size() > wanted) rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(wanted));
        return rows;
    }

private:
    // The instrument with whatever look-up it needs done, once per client.
    market::Instrument prepared(market::Instrument instrument) {
        // With no setup query the instrument is returned as given and nothing is cached.
        const auto query = api_.setup_query(instrument);
        if (!query) return instrument;
        if (const auto it = prepared_.find(instrument.code); it != prepared_.end()) return it->second;
        // If the request or `apply_setup` throws, nothing is stored, so the next call tries the
        // look-up again.
        const HttpResponse response = send(*query);
        checked([&] { api_.apply_setup(instrument, response); }, response);
        prepared_.emplace(instrument.code, instrument);
        return instrument;
    }

    std::vector<OhlcvRow> candles(const market::Instrument& instrument, const market::Query& query) {
        const HttpResponse response = send(query);
        std::vector<OhlcvRow> rows;
        checked([&] { rows = api_.parse_candles(instrument, response); }, response);
        return rows;
    }

    // Runs the reading of an answer; a rate-limit answer starts the cool-down, any other ends the back-off.
    template <typename Read>
    void checked(Read read, const HttpResponse& response) {
        try {
            read();
            backoff_ = FIRST_BACKOFF;
        } catch (const ExchangeError& error) {
            // Any other exchange error also resets the back-off and is rethrown unchanged.
            if (error.kind() != Kind::rate_limited) {
                backoff_ = FIRST_BACKOFF;
                throw;
            }
            Clock::duration wait = backoff_;
            // A wait the answer names is used as it stands and leaves the back-off alone; without
            // one, the current back-off is used and then doubled (1 s, 2 s, 4 s, ... capped at 60
            // s).
            if (const auto requested = api_.requested_wait(response)) {
                wait = *requested;
            } else {
                backoff_ = std::min(backoff_ * 2, MAX_BACKOFF);
            }
            // Never less than a second, whatever the answer named: the error text promises at least that.
            wait = std::max({wait, Clock::duration(FIRST_BACKOFF), Clock::duration(api_.rate_limit_floor(response.status))});
            // The cool-down is measured on the injected clock, so a test's fake clock can move
            // past it.
            cooldown_until_ = now_() + wait;
            throw ExchangeError(Kind::rate_limited, std::string(error.what()) + "; no request goes to " +
                                                        std::string(api_.id()) + " for " + whole_seconds(wait));
        }
    }

    HttpResponse send(const market::Query& query) {
        // During a cool-down nothing goes to the network and `last_start_` stays unchanged.
        if (const auto now = now_(); now < cooldown_until_) {
            throw ExchangeError(Kind::rate_limited, std::string(api_.id()) +
                                                        ": waiting after the exchange's rate limit was hit, no request sent (" +
                                                        whole_seconds(cooldown_until_ - now) + " left)");
        }
        if (last_start_ && spacing_ > 0ms) {
            const auto ready = *last_start_ + spacing_;
            // With 250 ms spacing, a previous start at t and now t+100 ms, this sleeps 150 ms.
            if (const auto now = now_(); now < ready) sleep_(ready - now);
        }
        // Recorded before the request, so spacing runs from start to start and a failed request
        // still counts.
        last_start_ = now_();
        try {
            // Any HTTP status comes back as an answer here; judging error statuses is left to the
            // exchange description's parsing.
            return http_.get(base_url_ + query.path, query.params);
        } catch (const HttpError& error) {
            throw ExchangeError(Kind::network, std::string(api_.id()) + ": network error: " + error.what());
        }
    }

    const market::ExchangeApi& api_;
    std::string base_url_;
    std::chrono::milliseconds spacing_;
    std::function<Clock::time_point()> now_;
    std::function<void(Clock::duration)> sleep_;
    HttpClient http_;
    std::optional<Clock::time_point> last_start_;
    Clock::time_point cooldown_until_{};
    // Grows only on rate-limit answers that name no wait; any other answer, successful or not,
    // resets it to one second.
    std::chrono::milliseconds backoff_ = FIRST_BACKOFF;
    // Keyed by instrument code; holds instruments after a successful `apply_setup`.
    std::map<std::string, market::Instrument> prepared_;
};

}  // namespace

std::unique_ptr<MarketDataClient> make_exchange(const std::string& exchange_id, ExchangeOptions options) {
    const market::ExchangeApi* api = market::find_exchange_api(exchange_id);
    // An id with no description fails here, before any client or HTTP session is created.
    if (api == nullptr) throw std::invalid_argument("Unknown exchange id: \"" + exchange_id + "\"");
    return std::make_unique<ExchangeClient>(*api, std::move(options));
}

}  // namespace velquist
