#pragma once

#include <cstdint>

// The manifests' profiles are the engine's StreamProfile, whose fields the bitrate switcher reads.
#include "mediasdk/engine/bitrate/StreamProfile.h"

namespace mediasdk {

// Picks the profile to play (the streaming source passes its bitrate switcher).
class ProfileSelector {
public:
    virtual ~ProfileSelector() = default;
    virtual int32_t choose(StreamProfile* const* profiles, uint32_t count, int32_t flags) = 0;
    virtual void profilesChanged() = 0;
    // The switcher's excluded flag per profile index.
    virtual void setExcluded(bool excluded, int32_t index) = 0;
    virtual bool isExcluded(int32_t index) = 0;
};

}  // namespace mediasdk
