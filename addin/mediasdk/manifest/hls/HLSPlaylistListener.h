#pragma once

#include <cstdint>

#include "mediasdk/kernel/UTF8String.h"

namespace mediasdk {

class AttributeTable;
class HLSSegment;
struct HLSInitSection;
struct HLSMediaGroup;

// EXT-X-STREAM-INF and EXT-X-I-FRAME-STREAM-INF as the listener sees them, valid during the call.
struct HLSVariant {
    kernel::UTF8String audioGroup;
    kernel::UTF8String videoGroup;
    kernel::UTF8String subtitleGroup;
    kernel::UTF8String uri;
    int32_t bandwidth = 0;
    kernel::UTF8String programId;
    kernel::UTF8String codecs;
    int32_t width = 0;
    int32_t height = 0;
};

// What the tag parser reports, in playlist order. Segments and init sections pass to the
// listener; a segment accepted with 0 stays valid until the parse ends.
class HLSPlaylistListener {
public:
    virtual ~HLSPlaylistListener() = default;
    virtual int32_t onVariant(const HLSVariant& variant) = 0;
    virtual int32_t onMediaGroup(const HLSMediaGroup& group) = 0;
    virtual int32_t onIFrameVariant(const HLSVariant& variant) = 0;
    virtual int32_t onSegment(HLSSegment* segment) = 0;
    virtual int32_t onInitSection(HLSInitSection* section) = 0;
    virtual HLSSegment* lastSegment() = 0;
    // The listener takes the table's reference.
    virtual int32_t onCue(AttributeTable* attributes) = 0;
    virtual void onSubscribedTag(const kernel::UTF8String& line) = 0;
    virtual void onTargetDuration(int32_t milliseconds) = 0;
    virtual void onEndList() = 0;
    virtual void onMediaTime(int64_t nanoseconds) = 0;
    virtual void onPlaylistEnd() = 0;
    virtual void onParseError() = 0;
};

}  // namespace mediasdk
