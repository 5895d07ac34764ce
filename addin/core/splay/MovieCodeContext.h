#pragma once

#include <cstdint>

class ScriptPlayer;
class SecurityContext;

// What the newer engine's glue records of the movie whose code it runs: the movie's own script
// object, the version its API is chosen by, the movie, and the security context its code runs in.
struct MovieCodeContext {
    void* scriptObject = nullptr;  // the script object of the movie's root display object, or null
    int32_t apiVersion = 0;
    ScriptPlayer* movie = nullptr;
    SecurityContext* securityContext = nullptr;  // null when the movie has none
};
