#pragma once

#include "mediasdk/adsignal/SCTE35Object.h"

namespace mediasdk {

// Makes and parses one cue over a section's bytes.
class SpliceInfoParser final : public KSDKCounted<KSDKCountedIdentityObject> {
public:
    // Takes over the caller's reference to the bytes; the cue comes with one reference.
    SCTE35Object* createCue(KSDKByteArray* bytes);

    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, id == kIdSpliceInfoParser || id == kIdSpliceInfoParserClass,
                           static_cast<KSDKObject*>(this));
    }
    int32_t interfaceId() const override { return kIdSpliceInfoParser; }
};

}  // namespace mediasdk
