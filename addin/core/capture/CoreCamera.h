#pragma once
// The capture subsystem's per-device record, as far as the platform's camera objects read it: the
// current capture mode's size, which the device's mode negotiation sets.

#include <cstdint>

class CoreCamera {
public:
    // -1 by -1 until a mode has been chosen.
    int32_t modeWidth() const { return m_modeWidth; }
    int32_t modeHeight() const { return m_modeHeight; }
    void SetCaptureMode(int32_t width, int32_t height) {
        m_modeWidth = width;
        m_modeHeight = height;
    }

private:
    int32_t m_modeWidth = -1;
    int32_t m_modeHeight = -1;
};
