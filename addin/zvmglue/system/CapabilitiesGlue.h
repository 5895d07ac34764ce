#pragma once
// The capability values script reads through Capabilities: the player's capability record (the
// same values as the legacy capabilities object and the server string) with this platform's
// texts for the machine.

#include <cstdint>
#include <string>

class CapabilitiesSink;
class CorePlayer;

struct CapabilityValue {
    enum Kind { kMissing, kBoolean, kString, kNumber } kind = kMissing;
    bool boolean = false;
    double number = 0;
    std::string text;
};

// The named capability of the player (a player without a stage answers from the default record).
CapabilityValue LookupCapability(CorePlayer* player, int32_t dwzVersion, const char* name);
// The machine's part of the record, which the platform player adds after the player's own.
void FillPlatformCapabilities(int32_t dwzVersion, CapabilitiesSink* sink);
// The operating-system text of this platform ("Linux" and the kernel version).
std::string PlatformOsText();
