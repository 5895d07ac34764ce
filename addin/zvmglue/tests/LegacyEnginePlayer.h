#pragma once
// A player with the legacy engine on a clock the test moves, made apart from the tests that
// include the script VM (the two engines' headers do not meet in one file).
#include <cstdint>
#include <functional>
#include <string>

class ActionInterpreter;
class CorePlayer;
namespace zvm {
class GC;
}

// The player reads *clock as its time; the legacy engine's trace lines go to sink.
CorePlayer* NewLegacyEnginePlayer(zvm::GC* gc, const int32_t* clock, std::function<void(const std::string&)> sink);
// The legacy engine of a player NewLegacyEnginePlayer made.
ActionInterpreter* LegacyInterpreterOf(CorePlayer* player);
// A legacy-engine player embedded in a page at `page` (null: in no page); page outlives it.
CorePlayer* NewPagePlayer(const char* page);
