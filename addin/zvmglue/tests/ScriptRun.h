#pragma once
// Runs programs compiled by zsc in a fresh engine of the player library and collects the trace
// lines; after, when given, runs in the engine once the programs ran.
#include <functional>
#include <string>
#include <vector>

class PlayerZvmCore;

struct ScriptRun {
    bool booted = false;
    std::vector<std::string> lines;
    int32_t uncaught = 0;
};

// The trace lines of the run in progress (for after, which waits on them).
const std::vector<std::string>& CurrentLines();

ScriptRun RunScripts(const std::vector<std::string>& sources, const std::function<void(PlayerZvmCore*)>& after = {});
