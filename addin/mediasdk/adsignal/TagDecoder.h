#pragma once

#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/Metadata.h"
#include "mediasdk/sdk/MetadataKeys.h"

namespace mediasdk {

// The decoder script code gets for SCTE-35 cue text: process leaves the decoded cue in a
// dictionary under "SCTE35Object".
enum TagDecoderType : int32_t {
    SCTE35 = 0,
    TEXT = 1,
    UNKNOWN = 2,
};

constexpr const char* kSCTE35ObjectKey = MetadataKeys::SCTE35_OBJECT;

class TagDecoder final : public KSDKCounted<KSDKWithUserData<KSDKFullObject>> {
public:
    // A new dictionary goes into an empty slot (the caller owns it). 14 when no cue was made;
    // otherwise 0, also for a cue too short to hold fields.
    int32_t process(const kernel::UTF8String& text, Metadata** slot);

    int32_t queryInterface(int32_t id, void** out) override {
        const bool answers =
            id == kIdCountedObject || id == kIdUserDataObject || id == kIdTagDecoder || id == kIdTagDecoderClass;
        return answerFull(id, out, answers);
    }
    int32_t interfaceId() const override { return kIdTagDecoder; }
};

// Type SCTE35 makes a new decoder in the slot; any other type adds a reference to what the slot
// holds (0), or makes nothing (7).
int32_t createTagDecoder(int32_t type, TagDecoder** slot);

}  // namespace mediasdk
