#pragma once

#include <map>
#include <optional>
#include <string>

#include "analysis/constants.h"

namespace velquist {

// The monitor-wide settings, built from the panel.
struct GlobalSettings {
    std::optional<std::map<std::string, int>> poll_by_tf;  // seconds between scans per timeframe
    std::string tg_token;                                   // trimmed; empty: not configured
    std::string tg_chat_id;                                 // trimmed; empty: not configured

    // Seconds between scans of `timeframe`: its own interval, else the default one, else 30.
    int poll_seconds(const std::string& timeframe) const {
        if (poll_by_tf) {
            if (const auto found = poll_by_tf->find(timeframe); found != poll_by_tf->end()) return found->second;
        }
        return default_poll_seconds(timeframe);
    }
};

}  // namespace velquist
