#pragma once

#include <cstdint>

class ManifestBase;

// One contiguous stretch of the presentation timeline; media time t maps to presentation time
// t + timelineStart - start.
class ManifestPeriod {
public:
    ManifestPeriod(ManifestBase* owner, int64_t tag);
    ManifestPeriod(const ManifestPeriod&) = delete;
    ManifestPeriod& operator=(const ManifestPeriod&) = delete;
    virtual ~ManifestPeriod() = default;

    int32_t id() const { return m_id; }

    int64_t tag;
    int64_t start = 0;
    int64_t timelineStart = 0;
    int64_t duration = 0;
    ManifestBase* owner;
    bool live = false;

private:
    int32_t m_id;
};
