#pragma once

#include <cstdint>

namespace mediasdk {

// Engine-wide settings, copied as one record. Only maxBufferMs has a meaning in the engine
// itself; the player writes the others and the streaming source reads them.
struct EngineSettings {
    uint8_t streamingFlag = 1;
    int32_t playerValue = 1;
    int32_t maxBufferMs = 30000;
    uint8_t playerFlag = 0;
    int32_t playerCount = 5;
    uint8_t sourceFlag = 1;
    uint8_t sourceOption = 0;
};

}  // namespace mediasdk
