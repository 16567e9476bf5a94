/*
 * Serializes and reads the JSON configuration file and holds MainWindow's load and save. The
 * writer emits ordered JSON with two-space indentation, platform line endings, shortest round-trip
 * reals and raw UTF-8. The reader rejects a leading byte-order mark and malformed UTF-8 before
 * nlohmann parses the bytes. Saving goes through QSaveFile with owner-only permissions. A failed
 * load sets keep_unreadable_config_, so the next save first renames the old file to an unused
 * ".unreadable" path.
 */
#include "app/config_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSaveFile>
#include <QSpinBox>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "analysis/number_format.h"
#include "analysis/constants.h"
#include "app/main_window.h"

namespace velquist {

namespace {

#ifdef _WIN32
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Escapes only the quote, the backslash and control bytes. Every other byte is copied unchanged,
// so the output is valid UTF-8 whenever the input is.
void append_quoted(std::string& out, const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0xf];
                } else {
                    out += ch;  // everything else, non-ASCII included, as itself
                }
        }
    }
    out += '"';
}

// Recursive pretty printer. indent is the column of the line that holds the value; members go one
// per line at indent+2, and the closer returns to indent. For {"a":[1]} it writes "{", then "a" at
// two spaces, then 1 at four, "]" at two and "}" at zero. Empty containers stay on one line.
void append_value(std::string& out, const nlohmann::ordered_json& value, int indent) {
    using value_t = nlohmann::ordered_json::value_t;
    const auto open_line = [&](int depth) {
        out += kLineEnd;
        out.append(static_cast<std::size_t>(depth), ' ');
    };
    switch (value.type()) {
        case value_t::object: {
            if (value.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            // ordered_json iterates in insertion order, so keys come out in the order they were
            // read or added.
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ',';
                first = false;
                open_line(indent + 2);
                append_quoted(out, key);
                out += ": ";
                append_value(out, member, indent + 2);
            }
            open_line(indent);
            out += '}';
            return;
        }
        case value_t::array: {
            if (value.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ',';
                first = false;
                open_line(indent + 2);
                append_value(out, element, indent + 2);
            }
            open_line(indent);
            out += ']';
            return;
        }
        case value_t::string: append_quoted(out, value.get_ref<const std::string&>()); return;
        case value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
        // Integers are printed through to_string from their stored 64-bit form, so large values
        // are never rounded through a double.
        case value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
        case value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
        case value_t::number_float: {
            // JSON has no infinity or not-a-number; the panel never makes one.
            const double real = value.get<double>();
            // format_shortest_real keeps a decimal point, so 70.0 is written as "70.0" and reads
            // back as a real rather than an integer.
            out += std::isfinite(real) ? format_shortest_real(real) : "null";
            return;
        }
        case value_t::null:
        case value_t::discarded:
        case value_t::binary: out += "null"; return;
    }
}

// Offset of the first byte that breaks strict UTF-8 (overlong forms and surrogates included), or -1.
qsizetype invalid_utf8_offset(const QByteArray& bytes) {
    // Walks the bytes one sequence at a time. The lead byte fixes how many continuation bytes
    // follow and the smallest code point that length may encode.
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        int extra;
        std::uint32_t code;
        std::uint32_t minimum;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xe0) == 0xc0) {
            extra = 1, code = lead & 0x1f, minimum = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            extra = 2, code = lead & 0x0f, minimum = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            extra = 3, code = lead & 0x07, minimum = 0x10000;
        } else {
            return i;
        }
        // A sequence cut off by the end of the data fails at its lead byte: with extra bytes
        // needed, fewer than that remain after the lead.
        if (size - i <= extra) return i;
        for (int k = 1; k <= extra; ++k) {
            if ((data[i + k] & 0xc0) != 0x80) return i;
            code = (code << 6) | (data[i + k] & 0x3f);
        }
        // The overlong pair C0 80 decodes to 0, which is below the minimum of 0x80, so the offset
        // of C0 is returned. Surrogates and values past 0x10FFFF also fail.
        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return i;
        i += extra + 1;
    }
    return -1;
}

#ifndef _WIN32
// Files created while this lives are owner-only whatever the user's umask says.
class OwnerOnlyUmask {
public:
    // umask returns the old mask, and the destructor puts it back. The class cannot be copied, so
    // the mask is restored exactly once. The mask is process-wide while this object lives.
    OwnerOnlyUmask() : previous_(::umask(077)) {}
    ~OwnerOnlyUmask() { ::umask(previous_); }
    OwnerOnlyUmask(const OwnerOnlyUmask&) = delete;
    OwnerOnlyUmask& operator=(const OwnerOnlyUmask&) = delete;

private:
    mode_t previous_;
};
#endif

}  // namespace

// The text ends at the closing brace, with no final line end.
std::string write_config_json(const nlohmann::ordered_json& document) {
    std::string out;
    append_value(out, document, 0);
    return out;
}

nlohmann::ordered_json parse_config_text(const QByteArray& bytes) {
    // Both checks run before parsing so the error names the cause; bad UTF-8 is reported by its
    // byte offset.
    if (bytes.startsWith("\xEF\xBB\xBF")) throw std::runtime_error("the file begins with a byte-order mark");
    if (const auto offset = invalid_utf8_offset(bytes); offset >= 0)
        throw std::runtime_error("invalid UTF-8 at byte " + std::to_string(offset));
    try {
        // Only parse_error is rewritten; other nlohmann exceptions propagate unchanged.
        return nlohmann::ordered_json::parse(bytes.cbegin(), bytes.cend());
    } catch (const nlohmann::ordered_json::parse_error& error) {
        // Drop the library's "[json.exception.parse_error.101] " tag; the rest says where and what.
        std::string message = error.what();
        if (const auto end = message.find("] "); message.starts_with("[json.exception.") && end != std::string::npos)
            message.erase(0, end + 2);
        throw std::runtime_error(message);
    }
}

// Order: narrow the old file, create the temporary file owner-only, set its permissions, write,
// then commit. Any failure before commit leaves the original file in place.
void write_config_file_atomically(const QString& path, const std::string& text) {
    const QFileInfo existing(path);
    // The new file takes over the old one's permissions; narrow them first so that no moment exists in
    // which the new file (and the token in it) is readable by others.
    constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                 QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                 QFileDevice::WriteOther | QFileDevice::ExeOther;
    // This runs only for an existing regular file that has any group or other bit set.
    if (existing.isFile() && (existing.permissions() & kOthers)) QFile::setPermissions(path, kOwnerOnly);

    QSaveFile file(path);
    bool opened;
    {
#ifndef _WIN32
        // The umask covers only the open, so QSaveFile's temporary file is born owner-only and the
        // process mask is restored before any writing.
        const OwnerOnlyUmask owner_only;
#endif
        opened = file.open(QIODevice::WriteOnly);
    }
    if (!opened) throw std::runtime_error(file.errorString().toStdString());
    // cancelWriting discards the temporary file, so a failure here leaves the old file unchanged.
    if (!file.setPermissions(kOwnerOnly)) {
        file.cancelWriting();
        throw std::runtime_error("could not restrict the file to its owner: " + file.errorString().toStdString());
    }
    const auto size = static_cast<qint64>(text.size());
    // A short write also cancels, keeping the original file.
    if (file.write(text.data(), size) != size) {
        const auto message = file.errorString().toStdString();
        file.cancelWriting();
        throw std::runtime_error(message);
    }
    // commit replaces the target with the temporary file; if it fails, the original stays.
    if (!file.commit()) throw std::runtime_error(file.errorString().toStdString());
}

// Tries ".unreadable", then ".unreadable-2", "-3" and so on. A dangling symlink counts as taken,
// because exists() follows links and reports false for it.
QString unused_backup_path(const QString& path) {
    QString candidate = path + QStringLiteral(".unreadable");
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = path + QStringLiteral(".unreadable-") + QString::number(n);
    return candidate;
}

// ---- MainWindow: reading and writing the configuration file ----

namespace {

// Signed integers are clamped to 5..86400 (-3 becomes 5) and unsigned ones are capped at 86400.
// Reals are clamped, then rounded (7.6 becomes 8).
int interval_seconds(const nlohmann::ordered_json& value, const std::string& timeframe) {
    // The boxes' range. Clamping here keeps any 64-bit number or real from overflowing an int.
    constexpr std::int64_t kLowest = 5, kHighest = 86400;
    if (value.is_number_unsigned())
        return static_cast<int>(std::min<std::uint64_t>(value.get<std::uint64_t>(), kHighest));
    if (value.is_number_integer())
        return static_cast<int>(std::clamp<std::int64_t>(value.get<std::int64_t>(), kLowest, kHighest));
    if (value.is_number_float())
        return static_cast<int>(std::lround(std::clamp<double>(value.get<double>(), kLowest, kHighest)));
    throw std::runtime_error("the scan interval for \"" + timeframe + "\" is not a number");
}

// An absent key gives an empty QString; a present value that is not a string throws.
QString text_member(const nlohmann::ordered_json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return {};
    if (!it->is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not text");
    return QString::fromStdString(it->get<std::string>());
}

// An absent key returns the caller's empty object, so the lookups can be chained without checks.
// The caller must pass an object that outlives the returned reference.
const nlohmann::ordered_json& object_member(const nlohmann::ordered_json& object, const char* key,
                                            const nlohmann::ordered_json& empty) {
    const auto it = object.find(key);
    if (it == object.end()) return empty;
    if (!it->is_object()) throw std::runtime_error(std::string("\"") + key + "\" is not an object");
    return *it;
}

}  // namespace

void MainWindow::_load_watchlist() {
    const QFileInfo info(config_file_);
    // With no file, nothing is read, the current values stay and keep_unreadable_config_ stays
    // unset.
    if (!info.exists()) return;

    try {
        QFile file(config_file_);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        const QByteArray bytes = file.readAll();
        // readAll reports failure only through error(), so the check comes after the read.
        if (file.error() != QFileDevice::NoError) throw std::runtime_error(file.errorString().toStdString());

        const auto document = parse_config_text(bytes);
        if (!document.is_object()) throw std::runtime_error("the top level is not a JSON object");

        static const nlohmann::ordered_json kEmptyArray = nlohmann::ordered_json::array();
        static const nlohmann::ordered_json kEmptyObject = nlohmann::ordered_json::object();
        const auto wl_it = document.find("watchlist");
        const nlohmann::ordered_json& entries = wl_it == document.end() ? kEmptyArray : *wl_it;
        // Accepted forms are an array, an empty object or an empty string. The latter two load as
        // an empty watchlist.
        if (!entries.is_array() && !(entries.is_object() && entries.empty()) && entries != "")
            throw std::runtime_error("\"watchlist\" is not a list");

        std::vector<WatchlistItem> kept;
        std::size_t read = 0;
        if (entries.is_array()) {
            for (const auto& entry : entries) {
                ++read;
                if (!entry.is_object())
                    throw std::runtime_error("watchlist entry " + std::to_string(read) + " is not an object");
                const auto tf = entry.find("timeframe");
                // View-only timeframes are counted in read but not kept.
                if (tf != entry.end() && tf->is_string() && is_view_only_timeframe(tf->get_ref<const std::string&>()))
                    continue;
                kept.push_back(entry);
            }
        }
        {
            // The list is swapped in only after every entry has passed, so a bad entry leaves the
            // previous watchlist untouched.
            const std::lock_guard lock(provider_lock);
            watchlist = std::move(kept);
        }
        // The difference is the number skipped: 5 entries read with 2 view-only ones logs "Removed
        // 2".
        if (const auto dropped = read - watchlist.size(); dropped != 0)
            _append_log(QStringLiteral("⚠️ Removed %1 1m/5m timeframe entries from the old watchlist (only GET "
                                            "INFO is supported for those, not background monitoring).")
                                 .arg(dropped));

        const auto& global = object_member(document, "global", kEmptyObject);
        const auto& poll = object_member(global, "poll_by_tf", kEmptyObject);
        // Each box takes the file's value or its timeframe's default; file keys with no matching
        // box are ignored.
        for (const auto& [tf, box] : spn_poll_by_tf) {
            const auto it = poll.find(tf);
            box->setValue(it == poll.end() ? default_poll_seconds(tf) : interval_seconds(*it, tf));
        }
        inp_tg_token->setText(text_member(global, "tg_token"));
        inp_tg_chat->setText(text_member(global, "tg_chat_id"));
    } catch (const std::exception& error) {
        _append_log(QStringLiteral("[ERROR] Could not read ") + config_file_ + QStringLiteral(": ") +
                         QString::fromStdString(error.what()));
        // A directory or the like is left to the save to report; a file is kept aside before it is replaced.
        keep_unreadable_config_ = !info.isDir();
    }
}

void MainWindow::_save_watchlist() {
    try {
        nlohmann::ordered_json entries = nlohmann::ordered_json::array();
        for (const auto& entry : watchlist) entries.push_back(entry);
        // The same settings the monitor is given; the boxes' order is the file's order.
        const GlobalSettings settings = _global_settings();
        nlohmann::ordered_json poll = nlohmann::ordered_json::object();
        // The poll keys are written in spn_poll_by_tf's iteration order.
        for (const auto& [tf, box] : spn_poll_by_tf) poll[tf] = settings.poll_seconds(tf);
        nlohmann::ordered_json global = nlohmann::ordered_json::object();
        global["poll_by_tf"] = std::move(poll);
        global["tg_token"] = settings.tg_token;
        global["tg_chat_id"] = settings.tg_chat_id;
        nlohmann::ordered_json document = nlohmann::ordered_json::object();
        document["watchlist"] = std::move(entries);
        document["global"] = std::move(global);
        // The whole text is built before the disk is touched, so a failure while building leaves
        // the file as it was.
        const std::string text = write_config_json(document);

        // Applies only to the first save after a failed read. A failed rename throws before the
        // flag is cleared, so the next save tries again. If the file has vanished or is now a
        // directory, the flag is simply cleared.
        if (keep_unreadable_config_) {
            const QFileInfo current(config_file_);
            if (current.exists() && !current.isDir()) {
                const QString backup = unused_backup_path(config_file_);
                QFile unreadable(config_file_);
                if (!unreadable.rename(backup))
                    throw std::runtime_error("could not keep the unreadable file as " + backup.toStdString() + ": " +
                                             unreadable.errorString().toStdString());
                _append_log(QStringLiteral("⚠️ Kept the unreadable configuration file as ") + backup +
                                 QStringLiteral(" before replacing it."));
            }
            keep_unreadable_config_ = false;
        }
        write_config_file_atomically(config_file_, text);
    } catch (const std::exception& error) {
        // Save errors are only logged, never passed on to the caller.
        _append_log(QStringLiteral("[ERROR] Could not save ") + config_file_ + QStringLiteral(": ") +
                         QString::fromStdString(error.what()));
    }
}

}  // namespace velquist
