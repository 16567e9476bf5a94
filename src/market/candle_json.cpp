/*
 * Reads a candle answer in one pass with nlohmann's SAX parser, filling a CandleJson with its
 * top-level type, its top-level members and the rows of the list that the row path leads to.
 * CandleJsonSax keeps a stack with one frame per open container, and each frame has a role: a
 * plain container read for its members or the path, the list itself, a row inside the list, or a
 * skipped container. Every value event goes through place, which stores the value and picks the
 * role of any container that opens there. Kept strings and row keys are appended to one text
 * buffer and referred to by offset and size.
 */
#include "market/candle_json.h"

#include <nlohmann/json.hpp>

namespace velquist::market {

// All three numeric types read as "number"; absent, the type of a missing member, reads as
// "nothing".
const char* json_type_name(JsonType type) {
    switch (type) {
        case JsonType::null: return "null";
        case JsonType::boolean: return "boolean";
        case JsonType::integer:
        case JsonType::unsigned_integer:
        case JsonType::floating: return "number";
        case JsonType::string: return "string";
        case JsonType::array: return "array";
        case JsonType::object: return "object";
        case JsonType::absent: break;
    }
    return "nothing";
}

// Follows the parser's events and keeps what CandleJson promises; everything else is skipped.
class CandleJsonSax {
public:
    using json = nlohmann::json;

    // Holds references only, so the document and the path must outlive the handler;
    // CandleJson::parse creates it for a single parse.
    CandleJsonSax(CandleJson& document, const std::vector<std::string_view>& path) : doc_(document), path_(path) {}

    bool null() { return scalar(cell_of(JsonType::null)); }
    bool boolean(bool value) {
        JsonCell cell = cell_of(JsonType::boolean);
        cell.boolean = value;
        return scalar(cell);
    }
    bool number_integer(json::number_integer_t value) {
        JsonCell cell = cell_of(JsonType::integer);
        cell.integer = value;
        return scalar(cell);
    }
    bool number_unsigned(json::number_unsigned_t value) {
        JsonCell cell = cell_of(JsonType::unsigned_integer);
        cell.unsigned_integer = value;
        return scalar(cell);
    }
    bool number_float(json::number_float_t value, const json::string_t&) {
        JsonCell cell = cell_of(JsonType::floating);
        cell.floating = value;
        return scalar(cell);
    }
    bool string(json::string_t& value) {
        JsonCell cell = cell_of(JsonType::string);
        // The string's text is copied into the buffer only where kept() says the value will be
        // stored; elsewhere the cell's text offsets stay zero.
        if (kept()) keep(value, cell.text_at, cell.text_size);
        return scalar(cell);
    }
    // Binary values are recorded as null cells.
    bool binary(json::binary_t&) { return scalar(cell_of(JsonType::null)); }

    bool start_object(std::size_t) { return open(JsonType::object); }
    bool start_array(std::size_t) { return open(JsonType::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // A key event comes just before the event for its value. In an object row the name goes into
    // the buffer, and its offsets wait in key_at_/key_size_ for place. In the top-level object and
    // in objects on the path the name is held in the frame, for members_ and for matching against
    // the path.
    bool key(json::string_t& value) {
        Frame& frame = stack_.back();
        if (frame.role == Role::row) {
            keep(value, key_at_, key_size_);
        } else if (frame.role == Role::plain && (frame.on_path || stack_.size() == 1)) {
            frame.key = value;
        }
        return true;
    }

    // Returning false stops the parse, so sax_parse returns false and parse reports the body as
    // not JSON.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // plain: read only for its members or the path; rows: the candle list; row: one element of
    // that list; skip: contents ignored.
    enum class Role { plain, rows, row, skip };
    struct Frame {
        bool array;
        Role role;
        bool on_path;     // this container lies on the way to the candle list
        std::string key;  // the current member name, kept only where it matters
    };

    static JsonCell cell_of(JsonType type) {
        JsonCell cell;
        cell.type = type;
        return cell;
    }

    // Whether a value at the current place is stored anywhere (so its text is worth copying).
    bool kept() const {
        // The top-level value has no parent and is stored only as root_type_.
        if (stack_.empty()) return false;
        const Frame& parent = stack_.back();
        // Strings directly inside the top-level object go to members_, and strings inside a row
        // become cells; no other string is stored.
        return parent.role == Role::row || (parent.role == Role::plain && stack_.size() == 1 && !parent.array);
    }

    void keep(const std::string& value, std::uint32_t& at, std::uint32_t& size) {
        at = static_cast<std::uint32_t>(doc_.text_.size());
        size = static_cast<std::uint32_t>(value.size());
        doc_.text_ += value;
    }

    bool scalar(JsonCell cell) {
        place(cell);
        return true;
    }

    bool open(JsonType type) {
        const Role role = place(cell_of(type));
        // A container lies on the path only if it is plain and place has just matched it against
        // the next path name; next_on_path_ carries that result from place to here.
        stack_.push_back({type == JsonType::array, role, role == Role::plain && next_on_path_, {}});
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    // Records a value (a scalar, or the type of a container that opens) where it stands; for a
    // container, says what role it plays.
    Role place(JsonCell cell) {
        const bool container = cell.type == JsonType::array || cell.type == JsonType::object;
        // Reset for every value, so a scalar or a member that does not match never leaves the flag
        // set for the next container.
        next_on_path_ = false;
        if (stack_.empty()) {
            doc_.root_type_ = cell.type;
            // With an empty path, the top-level value is the candle list.
            if (path_.empty()) return rows_at(cell.type);
            next_on_path_ = true;
            return Role::plain;
        }
        const Frame& parent = stack_.back();
        switch (parent.role) {
            case Role::skip:
                return Role::skip;
            case Role::rows:
                // Every element of the list becomes a row, even a scalar. A scalar row gets no
                // cells and keeps its scalar type, which check_candle rejects later; first marks
                // where the row's cells will start.
                doc_.rows_.push_back({cell.type, doc_.cells_.size(), 0});
                return container ? Role::row : Role::skip;
            case Role::row:
                // Members of an object row take the name that key() has just stored; elements of
                // an array row have no name.
                if (!parent.array) {
                    cell.key_at = key_at_;
                    cell.key_size = key_size_;
                }
                doc_.cells_.push_back(cell);
                ++doc_.rows_.back().count;
                // A container inside a row is kept as a cell holding only its type, and its
                // contents are skipped.
                return Role::skip;
            case Role::plain:
                break;
        }
        // Only direct members of the top-level object are recorded; if a name repeats, the last
        // value wins.
        if (stack_.size() == 1 && !parent.array) doc_.members_.insert_or_assign(parent.key, cell);
        const std::size_t depth = stack_.size();  // this value's depth below the top-level value
        // Example with path {"result", "list"}: the value under "result" in the top-level object
        // has depth 1 and matches path_[0], so it is marked as on the path. Inside it, "list" has
        // depth 2, which equals the path length, so it becomes the candle list.
        if (parent.on_path && !parent.array && depth <= path_.size() && parent.key == path_[depth - 1]) {
            if (depth == path_.size()) return rows_at(cell.type);
            next_on_path_ = true;
        }
        return container ? Role::plain : Role::skip;
    }

    // Records what stood where the list should be, so that check_rows can tell a missing list
    // (absent) from a value of the wrong type.
    Role rows_at(JsonType type) {
        doc_.rows_type_ = type;
        if (type == JsonType::array) return Role::rows;
        // A top-level object in place of the list is still read for its members (an error answer).
        return type == JsonType::object && stack_.empty() ? Role::plain : Role::skip;
    }

    CandleJson& doc_;
    const std::vector<std::string_view>& path_;
    std::vector<Frame> stack_;
    bool next_on_path_ = false;
    std::uint32_t key_at_ = 0, key_size_ = 0;
};

// Clears every earlier result first, so a failed parse keeps no rows from a previous body. The
// reserved sizes are guesses from the body length, not limits.
bool CandleJson::parse(std::string_view body, const std::vector<std::string_view>& rows_path) {
    *this = CandleJson();
    text_.reserve(body.size() / 2);
    cells_.reserve(body.size() / 8);
    CandleJsonSax handler(*this, rows_path);
    return nlohmann::json::sax_parse(body.begin(), body.end(), &handler);
}

// A missing name returns a shared static cell whose type is absent, so callers test the type
// instead of a pointer.
const JsonCell& CandleJson::member(std::string_view key) const {
    static const JsonCell absent;
    const auto it = members_.find(key);
    return it == members_.end() ? absent : it->second;
}

// Scans the row's cells in order, and the first cell with the name wins. Array rows have empty
// keys, so any non-empty name returns nullptr for them.
const JsonCell* CandleJson::field(const JsonRow& row, std::string_view name) const {
    for (std::size_t i = 0; i < row.count; ++i)
        if (key(cells_[row.first + i]) == name) return &cells_[row.first + i];
    return nullptr;
}

}  // namespace velquist::market
