#pragma once

#include <cstdint>

namespace mediasdk {

// An object that runs beside the presentation and must be quiet while trick play runs (given to
// the streamer by setTrickPlayCompanion): the streamer saves its state when trick play starts,
// switches it off, and gives the saved state back when trick play ends.
class TrickPlayCompanion {
public:
    virtual ~TrickPlayCompanion() = default;
    virtual uint8_t companionState() = 0;
    virtual void setCompanionState(uint8_t state) = 0;
};

}  // namespace mediasdk
