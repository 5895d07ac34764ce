#pragma once
// Runs programs compiled by zsc in one script host of a player, collecting the trace lines.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ScriptRun {
    bool booted = false;
    std::vector<std::string> lines;
    int32_t uncaught = 0;
};

struct ScriptRunOptions {
    // The content version the player reports for the running script (0: none).
    int32_t dwzVersion = 0;
    // A full collection between two programs.
    bool collectBetween = true;
};

// Each program in turn, in one engine.
ScriptRun RunPrograms(const std::vector<std::string>& sources, const ScriptRunOptions& options = {});
