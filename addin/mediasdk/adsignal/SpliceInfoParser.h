#pragma once

#include "mediasdk/adsignal/SCTE35Object.h"

namespace mediasdk {

// Makes and parses one cue over a section's bytes.
class SpliceInfoParserFace : public KSDKObject {};

class SpliceInfoParser final : public SdkCounted<SpliceInfoParserFace> {
public:
    // Takes over the caller's reference to the bytes; the cue comes with one reference.
    SCTE35Object* createCue(SdkByteView* bytes);

    int32_t queryInterface(int32_t id, void** out) override {
        return answerQuery(out, id == kIdQueryable || id == kIdSpliceInfoParser || id == kIdSpliceInfoParserClass,
                           this);
    }
    int32_t interfaceId() const override { return kIdSpliceInfoParser; }
};

}  // namespace mediasdk
