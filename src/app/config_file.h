#pragma once

#include <string>

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace velquist {

// The whole document in the file's written form: two-space indentation, ": " after keys, members in
// their held order, non-ASCII written as itself, "[]" and "{}" for empty containers, no final line break.
std::string write_config_json(const nlohmann::ordered_json& document);

// Parses the file's bytes. Throws std::runtime_error on a byte-order mark, invalid UTF-8 or invalid JSON.
nlohmann::ordered_json parse_config_text(const QByteArray& bytes);

// Replaces `path` with `text` atomically (a crash leaves the old file or the new one), readable and
// writable by the owner only from the moment the file exists. Throws std::runtime_error on failure.
void write_config_file_atomically(const QString& path, const std::string& text);

// A name beside `path` that nothing uses yet, for keeping an unreadable file: "<path>.unreadable",
// then "<path>.unreadable-2", "-3", ...
QString unused_backup_path(const QString& path);

}  // namespace velquist
