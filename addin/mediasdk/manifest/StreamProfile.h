#pragma once

#include <cstdint>

// A playable profile as the streaming source and the bitrate switcher see it.
class StreamProfile {
public:
    virtual ~StreamProfile() = default;
    virtual bool isLoaded() const = 0;
    // Nanoseconds.
    virtual int64_t averageSegmentDuration() const = 0;
};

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
