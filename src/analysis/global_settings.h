#pragma once

#include <map>
#include <optional>
#include <string>

namespace velquist {

// The monitor-wide settings, built from the panel.
struct GlobalSettings {
    std::optional<std::map<std::string, int>> poll_by_tf;  // seconds between scans per timeframe
    std::string tg_token;                                   // trimmed; empty: not configured
    std::string tg_chat_id;                                 // trimmed; empty: not configured
};

}  // namespace velquist
