#pragma once

#include <cstdint>
#include <vector>

#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/ContentFactory.h"
#include "mediasdk/sdk/KSDKValueList.h"
#include "mediasdk/sdk/ReservationSchedule.h"

namespace mediasdk {

// The id of the opportunity an item's ad resolution starts with.
const kernel::UTF8String& initialOpportunityId();

// Proposes the one opportunity an item's ad resolution starts with: a pre-roll at the playhead
// when the item signals its ads by manifest cues, otherwise a server-map opportunity.
class InitialOpportunityGenerator final : public KSDKCounted<KSDKWithUserData<OpportunityGenerator>> {
public:
    static constexpr int32_t kClassId = 10131;

    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdOpportunityGenerator || id == kClassId);
    }
    int32_t configure(MediaPlayerItem* item, OpportunityGeneratorClient* client, int32_t mode, double playhead,
                      const TimeRange& playbackRange) override;
    int32_t update(double, const TimeRange&) override { return kSDKNotImplemented; }
    int32_t cleanup() override { return kSDKSuccess; }
};

// A custom time range of an item: begin, end and the length of the ads that replace it (ms).
struct ReplaceTimeRange {
    double begin = 0;
    double end = 0;
    double replaceDuration = 0;
};
using ReplaceTimeRangeList = SdkValueArray<ReplaceTimeRange>;

// The usable ranges of a list (begin not negative, length above 0), sorted by begin with
// overlapping ranges combined; the replace duration of a combined range is its first range's.
std::vector<ReplaceTimeRange> normalizeTimeRanges(const ReplaceTimeRangeList& ranges);

// Turns the application's custom ranges into mark, delete or replace opportunities.
class CustomRangeOpportunityGenerator final : public KSDKCounted<KSDKWithUserData<OpportunityGenerator>> {
public:
    static constexpr int32_t kClassId = 10132;

    explicit CustomRangeOpportunityGenerator(int32_t firstId = 10000) : m_nextOpportunityId(firstId) {}

    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdOpportunityGenerator || id == kClassId);
    }
    int32_t configure(MediaPlayerItem* item, OpportunityGeneratorClient* client, int32_t mode, double playhead,
                      const TimeRange& playbackRange) override;
    int32_t update(double, const TimeRange&) override { return kSDKNotImplemented; }
    int32_t cleanup() override { return kSDKNotImplemented; }
    int32_t nextOpportunityId() const { return m_nextOpportunityId; }

private:
    int32_t m_nextOpportunityId;
};

}  // namespace mediasdk
