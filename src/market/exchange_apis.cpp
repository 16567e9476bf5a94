/*
 * Implements the candle endpoints of six exchanges behind ExchangeApi: each one builds its
 * request, names its timeframes and instruments, and reads its answers into OhlcvRow lists.
 * BasicApi fixes the order in which an answer is read. checked_document parses the body with
 * CandleJson along the exchange's rows path and turns rate limits, error envelopes and non-2xx
 * statuses into ExchangeError. rows_in then reads each row through a Layout with number_of and
 * time_of, and any BadValue becomes a bad_answer; order_rows finally sorts the rows and removes
 * duplicates. Differences that are plain data sit in Traits, and the rest are virtual overrides;
 * find_exchange_api owns one instance of each exchange.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include <curl/curl.h>

#include "market/candle_json.h"
#include "market/exchange_api.h"

namespace velquist::market {

namespace {

using Kind = ExchangeError::Kind;

// Stands for a missing value: a null or empty price, or a Gate spot volume that the row does not
// carry.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// time_of compares against MAX_TIME_MS / scale before it multiplies, so a converted time never
// passes this bound and the product cannot overflow.
constexpr std::int64_t MAX_TIME_MS = 100'000'000'000'000;  // year 5138: anything later is garbage

// Every error text starts with the exchange id, as in "okx: ...".
[[noreturn]] void fail(std::string_view exchange_id, Kind kind, const std::string& text) {
    throw ExchangeError(kind, std::string(exchange_id) + ": " + text);
}

// A malformed value inside an answer; turned into a bad_answer error naming the exchange.
struct BadValue : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A short, single-line quote of a body for an error text; never cuts a UTF-8 character.
std::string snippet(std::string_view body, std::size_t max_chars = 120) {
    // Control bytes and spaces collapse into one pending space, which is written only before the
    // next visible character, so leading and trailing runs disappear; "  a\n\n b " becomes "a b".
    // chars counts only lead bytes, so continuation bytes stay with their lead byte and a cut
    // never splits a character.
    std::string out;
    std::size_t chars = 0;
    bool space = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const auto c = static_cast<unsigned char>(body[i]);
        if (c < 0x20 || c == 0x7F || c == ' ') {
            space = !out.empty();
            continue;
        }
        const bool starts_char = (c & 0xC0) != 0x80;
        if (starts_char) {
            // Stops before a character, together with its pending space, that would go past
            // max_chars; with a limit of 3, "abcd" gives "abc...".
            if (chars + (space ? 1 : 0) >= max_chars) return out + "...";
            if (space) {
                out += ' ';
                ++chars;
                space = false;
            }
            ++chars;
        }
        out += static_cast<char>(c);
    }
    // A body made only of whitespace also gives "(empty body)".
    return out.empty() ? "(empty body)" : out;
}

std::string number_text(double value) {
    char buffer[32];
    // std::to_chars writes the shortest text that reads back to the same double, whatever the
    // locale; 32 bytes hold any such text.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

bool contains_ci(std::string_view text, std::string_view word) {
    // Compares ASCII letters byte by byte without case, so "symbol" is found in "Invalid SYMBOL".
    return std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           }) != text.end();
}

// An error code or message as the exchange wrote it: -1121, "51001".
std::string text_of(const CandleJson& doc, const JsonCell& cell) {
    switch (cell.type) {
        case JsonType::string: return std::string(doc.text(cell));
        case JsonType::integer: return std::to_string(cell.integer);
        case JsonType::unsigned_integer: return std::to_string(cell.unsigned_integer);
        case JsonType::floating: return number_text(cell.floating);
        case JsonType::boolean: return cell.boolean ? "true" : "false";
        // Null, containers and absent members give an empty string, which with_code and the error
        // texts treat as no message.
        default: return {};
    }
}

std::string text_of(const CandleJson& doc, std::string_view key) { return text_of(doc, doc.member(key)); }

std::string with_code(const std::string& message, const std::string& code) {
    // For example, message "" with code "-1121" gives "error (code -1121)".
    return (message.empty() ? std::string("error") : message) + " (code " + code + ")";
}

// Prices and volumes: a JSON number, or a string in plain decimal notation read without any locale.
// An empty value is not-a-number.
double number_of(const CandleJson& doc, const JsonCell& cell) {
    switch (cell.type) {
        case JsonType::floating: return cell.floating;
        case JsonType::integer: return static_cast<double>(cell.integer);
        case JsonType::unsigned_integer: return static_cast<double>(cell.unsigned_integer);
        case JsonType::null: return NaN;
        case JsonType::string: break;
        // Booleans and containers are rejected outright, while null counts as a missing value.
        default: throw BadValue(std::string("a value is ") + json_type_name(cell.type) + ", expected a number");
    }
    const std::string_view text = doc.text(cell);
    if (text.empty()) return NaN;
    double result = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    // The whole text must parse and the result must be finite, so "12.5x", " 12", "+1" and "inf"
    // are all rejected.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(result))
        throw BadValue("\"" + snippet(text, 40) + "\" is not a number");
    return result;
}

// Open times: whole seconds or milliseconds, as a number or a string of digits.
std::int64_t time_of(const CandleJson& doc, const JsonCell& cell, std::int64_t scale) {
    // -1 marks an unreadable value; every failure case ends at the range test below.
    std::int64_t t = -1;
    std::string shown;
    switch (cell.type) {
        case JsonType::integer: t = cell.integer; break;
        case JsonType::unsigned_integer:
            // Values past the bound become MAX_TIME_MS + 1, so the cast cannot wrap to a negative
            // number and the range test still fails.
            t = cell.unsigned_integer > std::uint64_t(MAX_TIME_MS) ? MAX_TIME_MS + 1 : std::int64_t(cell.unsigned_integer);
            break;
        case JsonType::floating:
            // A float counts only if it is whole and in range; 1.5 and -3.0 leave t at -1.
            if (cell.floating >= 0 && cell.floating <= double(MAX_TIME_MS) && std::floor(cell.floating) == cell.floating)
                t = static_cast<std::int64_t>(cell.floating);
            break;
        case JsonType::string: {
            const std::string_view text = doc.text(cell);
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), t);
            // A leading minus parses but then fails t < 0; trailing characters or an empty string
            // reset t to -1.
            if (error != std::errc() || end != text.data() + text.size() || text.empty()) t = -1;
            break;
        }
        default: break;
    }
    // Dividing the bound by scale keeps t * scale in range. With scale 1000, a time of 86'400
    // seconds passes and returns 86'400'000 ms.
    if (t < 0 || t > MAX_TIME_MS / scale) {
        // The error text shows a string in quotes, a number as written, and anything else by its
        // type name, e.g. "an open time of null is not valid".
        const std::string value = cell.type == JsonType::string ? "\"" + snippet(doc.text(cell), 40) + "\""
                                  : text_of(doc, cell).empty() ? std::string(json_type_name(cell.type))
                                                               : text_of(doc, cell);
        throw BadValue("an open time of " + value + " is not valid");
    }
    return t * scale;
}

struct Layout {
    // Positions of the open time, open, high, low, close and volume within an array row.
    std::size_t t, o, h, l, c, v;
    std::int64_t time_scale = 1;  // 1000 when the exchange counts seconds
};

void check_rows(const CandleJson& doc) {
    // absent means the path never reached a value, for example when the member is missing from an
    // answer that has no error.
    if (doc.rows_type() == JsonType::absent) throw BadValue("the list of candles is missing");
    if (doc.rows_type() != JsonType::array)
        throw BadValue(std::string("expected a list of candles, got ") + json_type_name(doc.rows_type()));
}

void check_candle(const JsonRow& row, JsonType type, std::size_t needed) {
    if (row.type != type)
        throw BadValue(std::string("a candle is ") + json_type_name(row.type) + ", expected " +
                       (type == JsonType::array ? "a list" : "an object"));
    // Object rows are checked with needed 0, so only their type is tested here.
    if (row.count < needed)
        throw BadValue("a candle has " + std::to_string(row.count) + " values, expected at least " + std::to_string(needed));
}

const JsonCell& field_of(const CandleJson& doc, const JsonRow& row, std::string_view name) {
    const JsonCell* cell = doc.field(row, name);
    if (cell == nullptr) throw BadValue("a candle has no \"" + std::string(name) + "\"");
    return *cell;
}

std::vector<OhlcvRow> read_rows(const CandleJson& doc, const Layout& layout) {
    check_rows(doc);
    // OKX's swap layout has v = 6, for example, so each of its rows needs at least 7 values.
    const std::size_t needed = std::max({layout.t, layout.o, layout.h, layout.l, layout.c, layout.v}) + 1;
    std::vector<OhlcvRow> out;
    out.reserve(doc.rows().size());
    // One bad row throws BadValue and discards the whole answer.
    for (const auto& row : doc.rows()) {
        check_candle(row, JsonType::array, needed);
        const auto at = [&](std::size_t i) -> const JsonCell& { return doc.cell(row, i); };
        // The open time, in milliseconds, goes into the first column as a double.
        out.push_back({static_cast<double>(time_of(doc, at(layout.t), layout.time_scale)), number_of(doc, at(layout.o)),
                       number_of(doc, at(layout.h)), number_of(doc, at(layout.l)), number_of(doc, at(layout.c)),
                       number_of(doc, at(layout.v))});
    }
    return out;
}

// Oldest first, one candle per open time, whatever order the exchange used.
void order_rows(std::vector<OhlcvRow>& rows) {
    // Because the comparison uses <, equal open times still count as sorted, and the duplicates
    // are left for the unique step below.
    if (std::is_sorted(rows.begin(), rows.end(), [](const OhlcvRow& a, const OhlcvRow& b) { return a[0] < b[0]; })) {
    } else if (std::is_sorted(rows.rbegin(), rows.rend(), [](const OhlcvRow& a, const OhlcvRow& b) { return a[0] < b[0]; })) {
        std::reverse(rows.begin(), rows.end());  // newest first, as most exchanges send them
    } else {
        // stable_sort keeps rows with equal open times in the order they arrived, so unique keeps
        // the first one sent; after the reverse branch, it keeps the last one sent.
        std::stable_sort(rows.begin(), rows.end(), [](const OhlcvRow& a, const OhlcvRow& b) { return a[0] < b[0]; });
    }
    // unique keeps the first row of each run of equal open times and erase drops the rest.
    rows.erase(std::unique(rows.begin(), rows.end(), [](const OhlcvRow& a, const OhlcvRow& b) { return a[0] == b[0]; }),
               rows.end());
}

// Our timeframes and their lengths; each exchange lists its names for them in this order.
struct KnownTimeframe {
    std::string_view name;
    std::int64_t seconds;
};
// timeframe() finds a name here and uses the same index in Traits::timeframes; "4h" is index 5,
// which is OKX's "4H", with 14'400'000 ms.
constexpr std::array<KnownTimeframe, 7> KNOWN_TIMEFRAMES = {
    {{"1m", 60}, {"5m", 300}, {"15m", 900}, {"30m", 1800}, {"1h", 3600}, {"4h", 14400}, {"1d", 86400}}};
using TimeframeCodes = std::array<std::string_view, KNOWN_TIMEFRAMES.size()>;
// Used by the exchanges whose timeframe names are the same as ours.
constexpr TimeframeCodes OUR_TIMEFRAME_CODES = {"1m", "5m", "15m", "30m", "1h", "4h", "1d"};

// Where an answer carries its error code and message.
struct Envelope {
    // Names of the top-level members that BasicApi::error_in reads.
    std::string_view code_key, message_key;
    std::string_view ok_code;  // the code of a successful answer; empty: a code only comes with an error
};

// What tells one exchange's candle endpoint from another's, as far as it is plain data.
struct Traits {
    std::string_view id, base_url;
    int max_rows = 0;  // per request
    // Listed in the same order as KNOWN_TIMEFRAMES.
    TimeframeCodes timeframes;
    // An empty path means the top-level value is the list.
    std::vector<std::string_view> rows_path;  // where the candles sit in a successful answer
    Envelope envelope;
};

// An exchange's error as read from its answer.
struct ApiError {
    Kind kind;
    std::string message;
};

// What all six share: the order in which an answer is checked before its rows are read.
class BasicApi : public ExchangeApi {
public:
    explicit BasicApi(Traits traits) : traits_(std::move(traits)) {}

    std::string_view id() const override { return traits_.id; }
    std::string_view default_base_url() const override { return traits_.base_url; }
    int max_rows_per_request(const Instrument&) const override { return traits_.max_rows; }

    Timeframe timeframe(std::string_view timeframe) const override {
        // A linear search over the seven names; fail never returns, so the end of the function
        // needs no return value.
        for (std::size_t i = 0; i < KNOWN_TIMEFRAMES.size(); ++i)
            if (KNOWN_TIMEFRAMES[i].name == timeframe)
                return {std::string(traits_.timeframes[i]), KNOWN_TIMEFRAMES[i].seconds * 1000};
        fail(id(), Kind::rejected,
             "timeframe \"" + snippet(timeframe, 20) + "\" is not supported (1m, 5m, 15m, 30m, 1h, 4h, 1d are)");
    }

    // Only a BadValue from reading the rows becomes bad_answer here; the errors from
    // checked_document are already ExchangeError and pass through unchanged.
    std::vector<OhlcvRow> parse_candles(const Instrument& instrument, const HttpResponse& response) const override {
        const CandleJson document = checked_document(response);
        std::vector<OhlcvRow> rows;
        try {
            rows = rows_in(document, instrument);
        } catch (const BadValue& error) {
            fail(id(), Kind::bad_answer, std::string("unexpected answer: ") + error.what());
        }
        order_rows(rows);
        return rows;
    }

protected:
    // 429 and 418 count as rate limits for every exchange, and Bybit adds 403.
    virtual bool is_rate_limit_status(long status) const { return status == 429 || status == 418; }

    // What an error code, with its message, stands for.
    virtual Kind error_kind(const std::string& code, const std::string& message) const = 0;

    // The exchange's error, if the answer is one.
    virtual std::optional<ApiError> error_in(const CandleJson& document) const {
        const Envelope& envelope = traits_.envelope;
        // Without the code member, the answer is not an error envelope.
        if (!document.has_member(envelope.code_key)) return std::nullopt;
        const std::string code = text_of(document, envelope.code_key);
        // The code is compared as text, so a numeric 0 and a string "0" both match an ok_code of
        // "0". When ok_code is empty, any code that is present is an error.
        if (!envelope.ok_code.empty() && code == envelope.ok_code) return std::nullopt;
        const std::string message = text_of(document, envelope.message_key);
        // Binance's {"code": -1121, "msg": "Invalid symbol."}, for example, gives unknown_symbol
        // with "Invalid symbol. (code -1121)".
        return ApiError{error_kind(code, message), with_code(message, code)};
    }

    // Which value of a candle row is which.
    virtual Layout layout(const Instrument&) const { return {0, 1, 2, 3, 4, 5}; }
    // Gate overrides this because its rows differ by market.
    virtual std::vector<OhlcvRow> rows_in(const CandleJson& document, const Instrument& instrument) const {
        return read_rows(document, layout(instrument));
    }

    // The body read as JSON once every kind of error answer has been ruled out.
    CandleJson checked_document(const HttpResponse& response) const {
        // Checks run in a fixed order: a body that is not JSON, then a rate limit shown by the
        // status or by the envelope's code, then any other envelope error, then a non-2xx status.
        // A rate limit wins over every other error.
        const bool rate_limited = is_rate_limit_status(response.status);
        const std::string status = "HTTP " + std::to_string(response.status);
        CandleJson document;
        if (!document.parse(response.body, traits_.rows_path)) {
            // A non-JSON body with a rate-limit status, such as an HTML page, is still reported as
            // a rate limit.
            if (rate_limited) fail(id(), Kind::rate_limited, "rate limit hit (" + status + "): " + snippet(response.body));
            fail(id(), Kind::bad_answer, "unexpected answer (" + status + "), not JSON: " + snippet(response.body));
        }
        // Envelopes are looked for only in a top-level object, so a top-level list is never read
        // as an error.
        const std::optional<ApiError> error = document.root_type() == JsonType::object ? error_in(document) : std::nullopt;
        if (rate_limited || (error && error->kind == Kind::rate_limited)) {
            const std::string message = error ? error->message : snippet(response.body);
            fail(id(), Kind::rate_limited, "rate limit hit (" + status + "): " + message);
        }
        if (error) fail(id(), error->kind, error->message);
        // Reached only when there is no envelope error; a 2xx answer that lacks its list passes
        // here and fails later in check_rows.
        if (response.status < 200 || response.status > 299)
            fail(id(), Kind::rejected, status + ": " + snippet(response.body));
        return document;
    }

private:
    Traits traits_;
};

// Binance spot and USDⓈ-M futures share one format.
class BinanceApi : public BasicApi {
public:
    // futures chooses the endpoint path and marks instruments as perpetual.
    BinanceApi(Traits traits, bool futures) : BasicApi(std::move(traits)), futures_(futures) {}

    // BTC/USDT becomes BTCUSDT, for example.
    Instrument instrument(const Symbol& symbol) const override {
        if (symbol.perpetual() && !futures_)
            fail(id(), Kind::unknown_symbol,
                 symbol.text + " is a perpetual contract; binance serves spot markets (binanceusdm has the perpetuals)");
        if (symbol.perpetual() && symbol.settle != symbol.quote)
            fail(id(), Kind::unknown_symbol, symbol.text + " is not a USD-margined perpetual");
        // Futures list only perpetuals here, so BTC/USDT and BTC/USDT:USDT are the same contract.
        return {symbol.base + symbol.quote, "", futures_, 1.0};
    }

    Query candles_query(const Instrument& instrument, const Timeframe& timeframe, int count,
                        std::optional<std::int64_t> before_ms, std::int64_t) const override {
        Query query{std::string(futures_ ? "/fapi/v1/klines" : "/api/v3/klines"),
                    {{"symbol", instrument.code}, {"interval", timeframe.code}, {"limit", std::to_string(count)}}};
        // endTime is one millisecond before before_ms, so a candle that opens exactly at before_ms
        // is not asked for.
        if (before_ms) query.params.emplace_back("endTime", std::to_string(*before_ms - 1));
        return query;
    }

    std::chrono::seconds rate_limit_floor(long status) const override {
        // 418: the address is banned, for two minutes at the least.
        return status == 418 ? std::chrono::seconds(120) : std::chrono::seconds(0);
    }

protected:
    Kind error_kind(const std::string& code, const std::string&) const override {
        // -1121 means the symbol and -1003 the rate limit; any other code is a rejection.
        return code == "-1121" ? Kind::unknown_symbol : code == "-1003" ? Kind::rate_limited : Kind::rejected;
    }

private:
    bool futures_;
};

class BybitApi : public BasicApi {
public:
    // Rows sit at result.list, a retCode of "0" means success, and a request returns at most 1000
    // rows.
    BybitApi()
        : BasicApi({"bybit", "https://api.bybit.com", 1000, {"1", "5", "15", "30", "60", "240", "D"},
                    {"result", "list"}, {"retCode", "retMsg", "0"}}) {}

    Instrument instrument(const Symbol& symbol) const override {
        if (symbol.perpetual() && symbol.settle != symbol.quote)
            fail(id(), Kind::unknown_symbol, symbol.text + " is not a linear perpetual");
        // Without a category Bybit answers with the linear contract, so it is always sent.
        return {symbol.base + symbol.quote, symbol.perpetual() ? "linear" : "spot", symbol.perpetual(), 1.0};
    }

    Query candles_query(const Instrument& instrument, const Timeframe& timeframe, int count,
                        std::optional<std::int64_t> before_ms, std::int64_t) const override {
        Query query{"/v5/market/kline",
                    {{"category", instrument.category},
                     {"symbol", instrument.code},
                     {"interval", timeframe.code},
                     {"limit", std::to_string(count)}}};
        // As with Binance, the end is one millisecond before before_ms.
        if (before_ms) query.params.emplace_back("end", std::to_string(*before_ms - 1));
        return query;
    }

    std::chrono::seconds rate_limit_floor(long status) const override {
        // A 403 for going too fast means: stop everything for ten minutes.
        return status == 403 ? std::chrono::seconds(600) : std::chrono::seconds(0);
    }

protected:
    // With this, a 403 is read as a rate limit before any other check, and its ten-minute floor
    // applies.
    bool is_rate_limit_status(long status) const override { return status == 403 || BasicApi::is_rate_limit_status(status); }

    Kind error_kind(const std::string& code, const std::string& message) const override {
        // 10001 is Bybit's catch-all parameter error; it is the symbol only when it says so.
        return code == "10006"                                    ? Kind::rate_limited
               : code == "10001" && contains_ci(message, "symbol") ? Kind::unknown_symbol
                                                                  : Kind::rejected;
    }
};

class OkxApi : public BasicApi {
public:
    // "1D" would be a Hong Kong day; "1Dutc" opens at midnight UTC.
    OkxApi()
        : BasicApi({"okx", "https://www.okx.com", 300, {"1m", "5m", "15m", "30m", "1H", "4H", "1Dutc"}, {"data"},
                    {"code", "msg", "0"}}) {}

    // BTC/USDT:USDT becomes BTC-USDT-SWAP, for example, and BTC/USDT becomes BTC-USDT.
    Instrument instrument(const Symbol& symbol) const override {
        if (symbol.perpetual() && symbol.settle != symbol.quote)
            fail(id(), Kind::unknown_symbol, symbol.text + " is not a linear perpetual");
        const std::string code = symbol.base + "-" + symbol.quote;
        return {symbol.perpetual() ? code + "-SWAP" : code, "", symbol.perpetual(), 1.0};
    }

    Query candles_query(const Instrument& instrument, const Timeframe& timeframe, int count,
                        std::optional<std::int64_t> before_ms, std::int64_t) const override {
        Query query{"/api/v5/market/candles",
                    {{"instId", instrument.code}, {"bar", timeframe.code}, {"limit", std::to_string(count)}}};
        // Unlike Binance and Bybit, before_ms itself is sent here, with no millisecond taken off.
        if (before_ms) query.params.emplace_back("after", std::to_string(*before_ms));  // "earlier than"
        return query;
    }

protected:
    Kind error_kind(const std::string& code, const std::string&) const override {
        // 51001 means the instrument and 50011 the rate limit; any other code is a rejection.
        return code == "51001" ? Kind::unknown_symbol : code == "50011" ? Kind::rate_limited : Kind::rejected;
    }

    // A swap's "vol" counts contracts; "volCcy" is the base amount.
    Layout layout(const Instrument& instrument) const override { return {0, 1, 2, 3, 4, instrument.perpetual ? 6u : 5u}; }
};

class KucoinApi : public BasicApi {
public:
    // Rows sit at data, "200000" means success, and a request returns at most 1500 rows.
    KucoinApi()
        : BasicApi({"kucoin", "https://api.kucoin.com", 1500, {"1min", "5min", "15min", "30min", "1hour", "4hour", "1day"},
                    {"data"}, {"code", "msg", "200000"}}) {}

    Instrument instrument(const Symbol& symbol) const override {
        if (symbol.perpetual())
            fail(id(), Kind::unknown_symbol, symbol.text + " is a perpetual contract; kucoin serves spot markets here");
        // Spot pairs only, written BASE-QUOTE.
        return {symbol.base + "-" + symbol.quote, "", false, 1.0};
    }

    // KuCoin takes no count, only a window in seconds; both ends are always sent.
    Query candles_query(const Instrument& instrument, const Timeframe& timeframe, int count,
                        std::optional<std::int64_t> before_ms, std::int64_t now_ms) const override {
        // The window is in whole seconds, and step is the candle length in seconds.
        const std::int64_t step = timeframe.ms / 1000;
        std::int64_t start, end;
        if (before_ms) {
            // An older page ends one second before before_ms and starts count steps earlier;
            // before_ms 7'200'000 with 1h and count 2 gives start 0 and end 7199.
            end = *before_ms / 1000 - 1;
            start = *before_ms / 1000 - count * step;
        } else {
            end = now_ms / 1000;
            // The newest page rounds now down to a candle's open time and goes back count - 1
            // steps; now_ms 7'250'000 with 1h and count 2 gives end 7250 and start 3600, which
            // covers the open times 3600 and 7200.
            start = end / step * step - (count - 1) * step;
        }
        return {"/api/v1/market/candles",
                {{"type", timeframe.code},
                 {"symbol", instrument.code},
                 {"startAt", std::to_string(start)},
                 {"endAt", std::to_string(end)}}};
    }

    std::optional<std::chrono::milliseconds> requested_wait(const HttpResponse& response) const override {
        // A Retry-After header wins. Otherwise gw-ratelimit-reset must be whole non-negative
        // digits, and the wait is capped at one hour.
        if (auto wait = BasicApi::requested_wait(response)) return wait;
        // KuCoin names the milliseconds until its window resets.
        const std::string reset = response.header("gw-ratelimit-reset");
        std::int64_t ms = 0;
        const auto [end, error] = std::from_chars(reset.data(), reset.data() + reset.size(), ms);
        if (reset.empty() || error != std::errc() || end != reset.data() + reset.size() || ms < 0) return std::nullopt;
        return std::chrono::milliseconds(std::min<std::int64_t>(ms, 3'600'000));
    }

protected:
    Kind error_kind(const std::string& code, const std::string& message) const override {
        // 400100 is any bad parameter; the pair is meant when the text speaks of it.
        if (code == "429000") return Kind::rate_limited;
        const bool names_pair = contains_ci(message, "pair") || contains_ci(message, "symbol");
        // 900001 always names the pair; 400100 names it only when its message speaks of a pair or
        // a symbol.
        return code == "900001" || (code == "400100" && names_pair) ? Kind::unknown_symbol : Kind::rejected;
    }

    Layout layout(const Instrument&) const override {
        // KuCoin rows run time, open, close, high, low, volume, and the time is in seconds.
        return {.t = 0, .o = 1, .h = 3, .l = 4, .c = 2, .v = 5, .time_scale = 1000};
    }
};

class GateioApi : public BasicApi {
public:
    // The top-level value is the list, since the path is empty; errors come as a label, which the
    // error_in override below reads.
    GateioApi()
        : BasicApi({"gateio", "https://api.gateio.ws/api/v4", 1000, OUR_TIMEFRAME_CODES, {}, {"label", "message", ""}}) {}

    int max_rows_per_request(const Instrument& instrument) const override {
        // Futures allow 2000 rows per request and spot 1000.
        return instrument.perpetual ? 2000 : BasicApi::max_rows_per_request(instrument);
    }

    Instrument instrument(const Symbol& symbol) const override {
        // Only USDT-settled perpetuals are accepted, because the futures paths below are fixed to
        // usdt.
        if (symbol.perpetual() && (symbol.settle != symbol.quote || symbol.settle != "USDT"))
            fail(id(), Kind::unknown_symbol, symbol.text + " is not a USDT-settled perpetual");
        return {symbol.base + "_" + symbol.quote, "", symbol.perpetual(), 1.0};
    }

    // Gate refuses a count together with a window, so older pages are asked by window alone.
    Query candles_query(const Instrument& instrument, const Timeframe& timeframe, int count,
                        std::optional<std::int64_t> before_ms, std::int64_t) const override {
        // Both the path and the name of the symbol parameter depend on the market.
        Query query{instrument.perpetual ? "/futures/usdt/candlesticks" : "/spot/candlesticks",
                    {{instrument.perpetual ? "contract" : "currency_pair", instrument.code},
                     {"interval", timeframe.code}}};
        if (before_ms) {
            // Both ends are in seconds; before_ms 7'200'000 with 1m and count 3 gives from 7020
            // and to 7199.
            query.params.emplace_back("from", std::to_string((*before_ms - count * timeframe.ms) / 1000));
            query.params.emplace_back("to", std::to_string((*before_ms - 1000) / 1000));
        } else {
            query.params.emplace_back("limit", std::to_string(count));
        }
        return query;
    }

    // A futures candle counts contracts; the contract's size turns them into base units.
    std::optional<Query> setup_query(const Instrument& instrument) const override {
        // Spot instruments need no look-up.
        if (!instrument.perpetual) return std::nullopt;
        return Query{"/futures/usdt/contracts/" + instrument.code, {}};
    }

    void apply_setup(Instrument& instrument, const HttpResponse& response) const override {
        // The contract answer goes through the same checks as a candle answer, so error envelopes
        // and statuses fail in the same way.
        const CandleJson document = checked_document(response);
        try {
            if (!document.has_member("quanto_multiplier")) throw BadValue("the contract size is missing");
            const double multiplier = number_of(document, document.member("quanto_multiplier"));
            // Written as a negation so that NaN, which a null or empty value gives, fails along
            // with zero and negative values.
            if (!(multiplier > 0)) throw BadValue("the contract size is not positive");
            instrument.volume_multiplier = multiplier;
        } catch (const BadValue& error) {
            fail(id(), Kind::bad_answer, std::string("unexpected contract answer: ") + error.what());
        }
    }

protected:
    Kind error_kind(const std::string& label, const std::string&) const override {
        if (label == "INVALID_CURRENCY_PAIR" || label == "INVALID_CURRENCY" || label == "CONTRACT_NOT_FOUND")
            return Kind::unknown_symbol;
        return label == "TOO_MANY_REQUESTS" ? Kind::rate_limited : Kind::rejected;
    }

    // Gate's label is a word, not a number, and stands in for a missing message.
    std::optional<ApiError> error_in(const CandleJson& document) const override {
        // Any label member marks an error, whatever its value.
        if (!document.has_member("label")) return std::nullopt;
        const std::string label = text_of(document, "label");
        const std::string message = text_of(document, "message");
        // A label of INVALID_CURRENCY_PAIR with the message "bad pair", for example, gives
        // unknown_symbol and "bad pair (INVALID_CURRENCY_PAIR)".
        return ApiError{error_kind(label, message), (message.empty() ? label : message) + " (" + label + ")"};
    }

    std::vector<OhlcvRow> rows_in(const CandleJson& doc, const Instrument& instrument) const override {
        check_rows(doc);
        std::vector<OhlcvRow> out;
        out.reserve(doc.rows().size());
        // Futures rows are objects keyed t, o, h, l, c, v, with times in seconds; the volume is
        // scaled by the contract size that apply_setup set.
        if (instrument.perpetual) {
            for (const auto& row : doc.rows()) {
                check_candle(row, JsonType::object, 0);
                const auto at = [&](std::string_view name) -> const JsonCell& { return field_of(doc, row, name); };
                out.push_back({static_cast<double>(time_of(doc, at("t"), 1000)), number_of(doc, at("o")),
                               number_of(doc, at("h")), number_of(doc, at("l")), number_of(doc, at("c")),
                               number_of(doc, at("v")) * instrument.volume_multiplier});
            }
            return out;
        }
        // [t, quote volume, close, high, low, open, base volume, closed]; rows written before Gate added
        // the base volume have the closed flag at index 6, and then the volume is unknown.
        for (const auto& row : doc.rows()) {
            // At least 6 values are needed, because index 5 holds the open.
            check_candle(row, JsonType::array, 6);
            const auto at = [&](std::size_t i) -> const JsonCell& { return doc.cell(row, i); };
            bool has_volume = false;
            if (row.count > 6) {
                const JsonCell& volume = at(6);
                // Index 6 is taken as the volume when it is a number, or a string other than
                // "true" and "false"; a JSON boolean there is the closed flag. So
                // ["60","9","2","3","1","1.5","true"] gives open time 60'000 ms, open 1.5 and
                // volume NaN.
                has_volume = volume.type == JsonType::integer || volume.type == JsonType::unsigned_integer ||
                             volume.type == JsonType::floating ||
                             (volume.type == JsonType::string && doc.text(volume) != "true" && doc.text(volume) != "false");
            }
            out.push_back({static_cast<double>(time_of(doc, at(0), 1000)), number_of(doc, at(5)), number_of(doc, at(3)),
                           number_of(doc, at(4)), number_of(doc, at(2)), has_volume ? number_of(doc, at(6)) : NaN});
        }
        return out;
    }
};

bool is_symbol_part(std::string_view part) {
    // Non-empty, with upper-case ASCII letters and digits only; parse_symbol upper-cases its input
    // before calling this.
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

}  // namespace

Symbol parse_symbol(std::string_view exchange_id, std::string_view unified) {
    Symbol symbol;
    symbol.text = std::string(unified);
    std::string upper(unified);
    // The input is upper-cased first, so "eth/usdt" is accepted as ETH/USDT, while text keeps the
    // caller's spelling for error texts.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    const auto slash = upper.find('/');
    const auto colon = upper.find(':');
    // A slash is needed before any colon; otherwise base stays empty and the check below fails.
    if (slash != std::string::npos && (colon == std::string::npos || colon > slash)) {
        symbol.base = upper.substr(0, slash);
        // "BTC/USDT:USDT" gives base BTC, quote USDT and settle USDT, while "BTC/USDT/X" gives the
        // quote "USDT/X", which fails the check.
        symbol.quote = upper.substr(slash + 1, colon == std::string::npos ? std::string::npos : colon - slash - 1);
        if (colon != std::string::npos) symbol.settle = upper.substr(colon + 1);
    }
    // A trailing colon with nothing after it leaves settle empty, and that fails because the colon
    // is present.
    if (!is_symbol_part(symbol.base) || !is_symbol_part(symbol.quote) ||
        (colon != std::string::npos && !is_symbol_part(symbol.settle)))
        fail(exchange_id, Kind::unknown_symbol,
             "\"" + snippet(unified, 40) + "\" is not a symbol like BTC/USDT or BTC/USDT:USDT");
    return symbol;
}

std::optional<std::chrono::milliseconds> ExchangeApi::requested_wait(const HttpResponse& response) const {
    // A value of whole non-negative seconds is taken as it is, capped at MAX_WAIT_S.
    const std::string value = response.header("retry-after");
    if (value.empty()) return std::nullopt;
    constexpr std::int64_t MAX_WAIT_S = 3 * 24 * 3600;  // the longest ban Binance hands out
    std::int64_t seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (error == std::errc() && end == value.data() + value.size() && seconds >= 0)
        return std::chrono::seconds(std::min(seconds, MAX_WAIT_S));
    // The other form is an HTTP date.
    const time_t at = curl_getdate(value.c_str(), nullptr);
    // curl_getdate returns -1 for text it cannot read.
    if (at < 0) return std::nullopt;
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // A date already in the past gives a wait of zero.
    return std::chrono::seconds(std::clamp<std::int64_t>(at - now, 0, MAX_WAIT_S));
}

// By default, a rate-limit answer sets no least wait.
std::chrono::seconds ExchangeApi::rate_limit_floor(long) const { return std::chrono::seconds(0); }

const ExchangeApi* find_exchange_api(std::string_view exchange_id) {
    // These are function-local statics, so each instance is built once, on the first call, and the
    // pointers returned stay valid for the rest of the program. Both Binance instances use our own
    // timeframe names and a top-level list, and their envelope treats any code member as an error.
    static const BinanceApi binance(
        {"binance", "https://api.binance.com", 1000, OUR_TIMEFRAME_CODES, {}, {"code", "msg", ""}}, false);
    static const BinanceApi binanceusdm(
        {"binanceusdm", "https://fapi.binance.com", 1500, OUR_TIMEFRAME_CODES, {}, {"code", "msg", ""}}, true);
    static const BybitApi bybit;
    static const OkxApi okx;
    static const KucoinApi kucoin;
    static const GateioApi gateio;
    static const std::array<const ExchangeApi*, 6> all = {&binance, &binanceusdm, &bybit, &okx, &kucoin, &gateio};
    // A linear search by id; an unknown id gives nullptr.
    for (const ExchangeApi* api : all)
        if (api->id() == exchange_id) return api;
    return nullptr;
}

}  // namespace velquist::market
