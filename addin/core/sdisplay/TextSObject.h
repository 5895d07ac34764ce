#pragma once

#include <cstdint>
#include <memory>

#include "core/SRECT.h"
#include "core/device/Device.h"

class SObject;

// The display node of one composed line of the text engine: what the node keeps of its own
// beside every display object's fields. Made when the script's text line makes its node, kept
// in the node's optional properties and destroyed with it. Player thread only.
class TextSObject final : private DeviceOwner {
public:
    // The node's three-state render option, unset until script or the player chooses.
    static constexpr int32_t kRenderOptionUnset = -1;
    static constexpr double kUnitScalePercent = 100;

    // Makes node the display node of line (the engine's line object, not owned): visible, at
    // unit scale, with empty device bounds and a device of the text fields' platform (none when
    // the player has no text fields). Replaces a record the node had.
    static TextSObject* Attach(SObject* node, void* line);
    // The node's record, or null for a node that is not a text line's.
    static TextSObject* Of(const SObject* node);

    TextSObject(SObject* node, void* line);
    ~TextSObject() override;
    TextSObject(const TextSObject&) = delete;
    TextSObject& operator=(const TextSObject&) = delete;

    void* line() const { return m_line; }
    Device* device() const { return m_device.get(); }
    // The node's bounds on the device at its last drawing; empty until then.
    const SRECT& deviceBounds() const { return m_deviceBounds; }
    void SetDeviceBounds(const SRECT& bounds) { m_deviceBounds = bounds; }
    int32_t renderOption() const { return m_renderOption; }

private:
    int GetVersion() override;
    bool UsesEmbeddedFonts() const override { return false; }

    SObject* m_node;
    void* m_line;
    SRECT m_deviceBounds;
    int32_t m_renderOption = kRenderOptionUnset;
    std::unique_ptr<Device> m_device;
};
