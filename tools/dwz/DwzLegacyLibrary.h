#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The legacy engine's library movie: one version-8 frame whose single action
// block binds the legacy API's names to the engine's native classes (through
// ASnative, ASconstructor, ASSetNative, ASSetNativeAccessor and ASSetPropFlags)
// and defines the classes written in script (AsBroadcaster and the broadcasters
// Key, Mouse, Stage and Selection, MovieClip, System).
std::string LegacyLibraryActions();
// Empty, with the assembler's message, when the actions do not assemble.
std::vector<uint8_t> MakeLegacyLibraryMovie(std::string* error);
