#pragma once

#include <cstdint>

#include "mediasdk/adsignal/ContentResolver.h"
#include "mediasdk/sdk/MediaPlayerItem.h"

namespace mediasdk {

class KSDK;

// Answers the custom-range generator's opportunities: a DELETE range becomes a delete-range
// operation, a MARK range an ad break of one custom ad covering the range.
class CustomRangeContentResolver final : public KSDKCounted<KSDKWithUserData<ContentResolver>> {
public:
    static constexpr int32_t kClassId = 10156;
    static constexpr int32_t kFirstAdId = 3000;

    CustomRangeContentResolver();
    ~CustomRangeContentResolver() override;
    CustomRangeContentResolver(const CustomRangeContentResolver&) = delete;
    CustomRangeContentResolver& operator=(const CustomRangeContentResolver&) = delete;

    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdContentResolver || id == kClassId);
    }
    int32_t configure(MediaPlayerItem* item, ContentResolverClient* client) override;
    bool canResolve(Opportunity* opportunity) override;
    int32_t resolve(Opportunity* opportunity) override;
    int32_t cleanup() override { return kSDKSuccess; }
    int32_t nextAdId() const { return m_nextAdId; }

private:
    int32_t deliver(Opportunity* opportunity, TimelineOperation* operation);
    int32_t deleteRange(Opportunity* opportunity);
    int32_t markRange(Opportunity* opportunity);

    MediaPlayerItem* m_item = nullptr;
    ContentResolverClient* m_client = nullptr;
    MediaPlayerItemConfig* m_config = nullptr;
    int32_t m_nextAdId = kFirstAdId;
    KSDK* m_sdk = nullptr;
};

}  // namespace mediasdk
