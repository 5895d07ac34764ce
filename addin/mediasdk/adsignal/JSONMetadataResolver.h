#pragma once

#include <cstdint>

#include "mediasdk/adsignal/ContentResolver.h"
#include "mediasdk/adsignal/JSONMetadataNode.h"
#include "mediasdk/sdk/MediaPlayerItem.h"

namespace mediasdk {

class KSDK;

// What one JSON ad metadata text produced: the breaks at fixed times in document order and the
// pool of ads (entries of negative time) that mid-roll opportunities are filled from.
class JSONAdSchedule final : public KSDKCounted<KSDKWithUserData<KSDKCountedUserObject>> {
public:
    explicit JSONAdSchedule(int32_t resourceType);
    ~JSONAdSchedule() override;
    JSONAdSchedule(const JSONAdSchedule&) = delete;
    JSONAdSchedule& operator=(const JSONAdSchedule&) = delete;

    // Reads text into the schedule when it differs from the text read last. 0, or the code of a
    // document that gives no break (1 not an array or empty, 18 no usable break).
    int32_t update(const kernel::UTF8String& text);
    // The operations that answer an opportunity; null when there are none to give. One
    // reference for the caller.
    TimelineOperationList* answer(const Opportunity& opportunity);

    const kernel::UTF8String& parsedText() const { return m_parsedText; }
    uint32_t fixedBreakCount() const { return m_fixedBreaks->count(); }
    int32_t poolSize() const { return m_poolSize; }
    int32_t poolCursor() const { return m_poolCursor; }
    const AdList& adPool() const { return *m_adPool; }
    // How many texts were read, for the tests.
    uint32_t parseCount() const { return m_parseCount; }

private:
    int32_t build(const JSONMetadataTree& tree, TimelineOperationList* operations);
    void clear();
    TimelineOperationList* fillFromPool(const Placement& placement);

    kernel::UTF8String m_parsedText;
    SdkObjectList<AdBreakPlacement>* m_fixedBreaks;
    AdList* m_adPool;
    int32_t m_poolSize = 0;
    int32_t m_poolCursor = -1;
    int32_t m_resourceType;
    KSDK* m_sdk = nullptr;
    uint32_t m_parseCount = 0;
};

// The content resolver that places the ad breaks an application describes in JSON under the
// settings key "json_metadata": entries {"time", "replace", "ad-list": [{"tag", "duration",
// "url"}]}, times in milliseconds, negative times feeding a pool of mid-roll ads.
class JSONMetadataResolver final : public KSDKCounted<KSDKWithUserData<ContentResolver>> {
public:
    static constexpr int32_t kClassId = 10155;

    JSONMetadataResolver() = default;
    ~JSONMetadataResolver() override;
    JSONMetadataResolver(const JSONMetadataResolver&) = delete;
    JSONMetadataResolver& operator=(const JSONMetadataResolver&) = delete;

    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdContentResolver || id == kClassId);
    }
    int32_t configure(MediaPlayerItem* item, ContentResolverClient* client) override;
    bool canResolve(Opportunity* opportunity) override;
    int32_t resolve(Opportunity* opportunity) override;
    int32_t cleanup() override { return kSDKSuccess; }

    JSONAdSchedule* schedule() const { return m_schedule; }
    int32_t resourceType() const { return m_resourceType; }

private:
    MediaPlayerItem* m_item = nullptr;
    ContentResolverClient* m_client = nullptr;
    JSONAdSchedule* m_schedule = nullptr;
    int32_t m_resourceType = int32_t(MediaResourceType::HLS);
};

}  // namespace mediasdk
