#pragma once
// Runs programs compiled by zsc in one script host of a player, collecting the trace lines.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CorePlayer;
class PlayerZvmCore;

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
    // Content from a remote sandbox (else the security context's default).
    bool remote = false;
    // The primordial player's engine (else a worker's).
    bool mainPlayer = false;
    // Makes the player the programs run in (else a plain one); called once the collector exists.
    std::function<std::unique_ptr<CorePlayer>()> makePlayer;
    // The engine's compiler: 0 interprets, 1 mixed, 2 compiles every method.
    int32_t jit = 1;
    // The script time-out (0: the player's).
    int32_t scriptTimeoutMs = 0;
    // Runs in the engine once it is initialised, before the programs.
    std::function<void(PlayerZvmCore* core)> before;
    // Runs before each program (its index), after before.
    std::function<void(PlayerZvmCore* core, size_t index)> beforeEach;
    // Runs in the engine after the programs.
    std::function<void(PlayerZvmCore* core)> after;
};

// Each program in turn, in one engine.
ScriptRun RunPrograms(const std::vector<std::string>& sources, const ScriptRunOptions& options = {});

// The trace lines of the run in progress (for after, which waits on them).
const std::vector<std::string>& CurrentLines();

// Remote content, no collection between programs, then after.
inline ScriptRun RunScripts(const std::vector<std::string>& sources,
                            const std::function<void(PlayerZvmCore*)>& after = {}) {
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.after = after;
    return RunPrograms(sources, options);
}
