#pragma once

#include <cstdint>

namespace mediasdk {

class AdvertisingMetadata;
class ContentResolver;
class KSDKFullObject;
class OpportunityGenerator;

// The root's makers of the objects whose classes live in the ad-signalling library, which stands
// above this one: that library installs them (installSignallingFactories) in the programs that
// link it. Each answers like the root's factory of the same name, the new object with the
// caller's reference in *out.
class SignallingFactories {
public:
    // An SCTE-35 tag decoder.
    virtual int32_t createTagDecoder(KSDKFullObject** out) = 0;
    virtual int32_t createContentResolver(int32_t type, ContentResolver** out) = 0;
    virtual int32_t createOpportunityGenerator(int32_t type, OpportunityGenerator** out) = 0;
    virtual int32_t createZandrelSettings(AdvertisingMetadata** out) = 0;

protected:
    ~SignallingFactories() = default;
};

}  // namespace mediasdk
