#pragma once

#include <cstdint>

namespace mediasdk {

// What a player drives of the caption component (type 21): whether captions show, their style
// as option names and values, and what the component is attached to.
class CaptionControl {
public:
    virtual ~CaptionControl() = default;
    virtual void setEnabled(bool enabled) = 0;
    // Copies what it keeps; false when count is out of range.
    virtual bool setStyle(const char* const* names, const char* const* values, int32_t count) = 0;
    virtual void setPresenter(void* presenter) = 0;
    virtual void setSource(void* source) = 0;
    virtual void setVideoSink(void* sink) = 0;
};

}  // namespace mediasdk
