#pragma once
// What group commands of scripts mean to a group, and back: the texts of the script API as the
// group's values, and the multicast settings of a group stream in the script's units.

#include <cstdint>
#include <optional>
#include <string>

namespace groupops {

// The group's send result as the script's text: 0 or 1 "sent", -1 "no route", else "error".
const char* sendResultText(int32_t result);
// "nextIncreasing" 0, "nextDecreasing" 1, "allNeighbors" 2; none for null or another text.
std::optional<int32_t> sendModeValue(const char* mode);
// "exact" false, "nearest" true; none for another text.
std::optional<bool> receiveModeValue(const char* mode);
const char* receiveModeText(bool nearest);
// "lowestFirst" 0, "rarestFirst" 2; none for another text.
std::optional<int32_t> replicationStrategyValue(const char* strategy);
// "lowestFirst" for 0, "rarestFirst" for 2, "error" for anything else.
const char* replicationStrategyText(int32_t strategy);

// The multicast settings of a group stream, by index.
enum MulticastSetting : int32_t {
    kPushNeighborLimit = 0,
    kWindowDuration = 1,
    kRelayMarginDuration = 2,
    kAvailabilityUpdatePeriod = 3,
    kFetchPeriod = 4,
    kAvailabilitySendToAll = 5,
};
// A script number as the setting's stored value: durations are seconds stored as milliseconds,
// negatives 0 and everything held to 32 bits; the flag is 1 for any number but 0.
uint32_t multicastSettingFromScript(int32_t index, double value);
// A stored value as the script's number (durations in seconds).
double multicastSettingToScript(int32_t index, uint32_t value);

}  // namespace groupops
