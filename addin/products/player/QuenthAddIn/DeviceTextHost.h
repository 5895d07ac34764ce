#pragma once
// The program's text drawing: fields, text lines and static text of device fonts measure and draw
// with the platform's text device into the renderer's pixels. Player thread only.

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "core/sdisplay/EditTextObject.h"

class DeviceFontText;

class DeviceTextHost final : public EditTextHost {
public:
    DeviceTextHost();
    ~DeviceTextHost() override;
    RichEdit::DeviceFactory GetDeviceFactory() override;
    bool DrawField(RichEdit* field, uint32_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t originX,
                   int32_t originY) override;
    bool DrawIntoPixels(Device* device, uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                        const std::function<void()>& draw) override;
    bool DrawDeviceText(uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                        const DeviceTextRun& run) override;

private:
    // Static text's fonts by name and content version; emptied when it reaches its limit.
    static constexpr size_t kMaxFonts = 256;
    std::map<std::string, std::unique_ptr<DeviceFontText>> m_fonts;
};

// Makes the display list's fields and texts draw through the program's host (once).
void InstallDeviceTextHost();
