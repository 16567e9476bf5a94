#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// A one-pass reader for candle answers. A full JSON tree of 1000 candles costs thousands of small
// allocations; this keeps only what the exchange readers look at: the top-level members, and the
// rows of the one list that holds the candles, as flat cells over a single text buffer.
namespace velquist::market {

enum class JsonType { null, boolean, integer, unsigned_integer, floating, string, array, object, absent };

const char* json_type_name(JsonType type);

// One scalar (or the bare type of a container) as it appeared in the answer.
struct JsonCell {
    JsonType type = JsonType::absent;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
    double floating = 0;
    std::uint32_t text_at = 0, text_size = 0;  // a string's value in the reader's buffer
    std::uint32_t key_at = 0, key_size = 0;    // the member name, for the members of an object row
};

struct JsonRow {
    JsonType type = JsonType::array;   // array, object, or whatever stood where a row should be
    std::size_t first = 0, count = 0;  // its cells, in order
};

class CandleJson {
public:
    // Reads `body`; the candles are the list found by following `rows_path` through objects from
    // the top-level value (an empty path: the top-level value itself). False when the body is not JSON.
    bool parse(std::string_view body, const std::vector<std::string_view>& rows_path);

    JsonType root_type() const { return root_type_; }
    // A member of the top-level object; a container comes back as its type only.
    const JsonCell& member(std::string_view key) const;
    bool has_member(std::string_view key) const { return member(key).type != JsonType::absent; }

    JsonType rows_type() const { return rows_type_; }  // absent when the path leads nowhere
    const std::vector<JsonRow>& rows() const { return rows_; }
    const JsonCell& cell(const JsonRow& row, std::size_t index) const { return cells_[row.first + index]; }
    // The member of an object row with this name, or nullptr.
    const JsonCell* field(const JsonRow& row, std::string_view key) const;

    std::string_view text(const JsonCell& cell) const { return {text_.data() + cell.text_at, cell.text_size}; }
    std::string_view key(const JsonCell& cell) const { return {text_.data() + cell.key_at, cell.key_size}; }

private:
    friend class CandleJsonSax;

    JsonType root_type_ = JsonType::absent;
    JsonType rows_type_ = JsonType::absent;
    std::map<std::string, JsonCell, std::less<>> members_;
    std::vector<JsonRow> rows_;
    std::vector<JsonCell> cells_;
    std::string text_;  // every kept string and row key, back to back
};

}  // namespace velquist::market
