#pragma once
// Stand-in: the least of the common player services of the add-in shell that the player's
// telemetry asks for, until the shell's common player layer exists here: the capabilities query
// text, the system version text and the process-wide registry of live players.

#include <cstdint>
#include <string>

struct CapabilitiesFacts {
    int32_t displayWidth = 0;
    int32_t displayHeight = 0;
    int32_t osMajor = 0;
    int32_t osMinor = 0;
    int32_t osPatch = 0;
    std::string language = "en";
    bool is64Bit = true;
};

// "Mac OS 10.15.7", or "Mac%20OS%2010.15.7" escaped.
std::string GetOSVersionText(const CapabilitiesFacts& facts, bool escaped);
// The capabilities query text the core appends to its own.
std::string FormatCapabilitiesString(const CapabilitiesFacts& facts);

// The live-player registry: entries are never removed; a player that shut down stays false.
void SetPlayerAlive(const void* player, bool alive);
bool IsPlayerAlive(const void* player);
