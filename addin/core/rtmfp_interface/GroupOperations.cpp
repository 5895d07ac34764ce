#include "core/rtmfp_interface/GroupOperations.h"

#include <cmath>
#include <cstring>

namespace groupops {
namespace {

bool is(const char* text, const char* expected) { return text != nullptr && std::strcmp(text, expected) == 0; }

uint32_t clampedCount(double value) {
    // NaN and negatives are 0; the comparison keeps the cast in range.
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(value);
}

}  // namespace

const char* sendResultText(int32_t result) {
    if (result == 0 || result == 1) return "sent";
    if (result == -1) return "no route";
    return "error";
}

std::optional<int32_t> sendModeValue(const char* mode) {
    if (is(mode, "nextIncreasing")) return 0;
    if (is(mode, "nextDecreasing")) return 1;
    if (is(mode, "allNeighbors")) return 2;
    return std::nullopt;
}

std::optional<bool> receiveModeValue(const char* mode) {
    if (is(mode, "exact")) return false;
    if (is(mode, "nearest")) return true;
    return std::nullopt;
}

const char* receiveModeText(bool nearest) { return nearest ? "nearest" : "exact"; }

std::optional<int32_t> replicationStrategyValue(const char* strategy) {
    if (is(strategy, "lowestFirst")) return 0;
    if (is(strategy, "rarestFirst")) return 2;
    return std::nullopt;
}

const char* replicationStrategyText(int32_t strategy) {
    if (strategy == 0) return "lowestFirst";
    if (strategy == 2) return "rarestFirst";
    return "error";
}

uint32_t multicastSettingFromScript(int32_t index, double value) {
    if (index == kAvailabilitySendToAll) return value != 0 ? 1 : 0;
    if (index == kPushNeighborLimit) return clampedCount(value);
    return clampedCount(value > 0 ? value * 1000 : value);
}

double multicastSettingToScript(int32_t index, uint32_t value) {
    if (index == kAvailabilitySendToAll) return value != 0 ? 1 : 0;
    if (index == kPushNeighborLimit) return value;
    return value / 1000.0;
}

}  // namespace groupops
