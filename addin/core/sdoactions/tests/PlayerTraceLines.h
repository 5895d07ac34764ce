#pragma once
// The player's own trace lines (not script traces) while the observer lives.
#include <mutex>
#include <string>
#include <vector>

#include "platform/PlayerTrace.h"

struct PlayerTraceLines {
    PlayerTraceLines() {
        SetPlayerTraceObserver([this](const char* line) {
            std::lock_guard<std::mutex> hold(lock);
            lines.emplace_back(line);
        });
    }
    ~PlayerTraceLines() { SetPlayerTraceObserver(nullptr); }
    PlayerTraceLines(const PlayerTraceLines&) = delete;
    PlayerTraceLines& operator=(const PlayerTraceLines&) = delete;
    bool Has(const std::string& text) {
        std::lock_guard<std::mutex> hold(lock);
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::mutex lock;
    std::vector<std::string> lines;
};
