#pragma once

#include <memory>

#include "core/device/Device.h"

// A device whose characters are all one advance wide (the format's pixel size in twips, halved),
// so that layouts can be worked out by hand.
class FixedDevice : public Device {
public:
    explicit FixedDevice(DeviceOwner* owner) : Device(owner) {}
    static std::unique_ptr<Device> Make(DeviceOwner* owner);

protected:
    double PlatformMeasureText(const uint16_t* chars, int count) override {
        (void)chars;
        return static_cast<double>(count) * Advance();
    }
    void PlatformGetFontMetrics(int* ascent, int* descent, int* middle) override {
        int size = m_height < 0 ? -m_height : m_height;
        *ascent = size * 4 / 5;
        *descent = size / 5;
        *middle = Advance();
    }
    void PlatformSelectFont(CharFormat& format, int) override { m_height = format.height; }

private:
    int Advance() const { return (m_height < 0 ? -m_height : m_height) / 2; }
    int m_height = -240;
};
