#pragma once

#include <cstdint>

#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/CustomAdHandler.h"
#include "mediasdk/sdk/KSDKObjectList.h"
#include "mediasdk/sdk/PlayerNotification.h"

namespace mediasdk {

class AdPolicySelector;
class MediaPlayerItem;

using TimelineOperationList = KSDKObjectList<TimelineOperation>;
// A resolver's answer: its own copy of the operations, each with a reference.
using TimelineOperationSnapshot = SdkObjectListView<TimelineOperation>;

// The player's side of a resolution: the operations found for an opportunity, then exactly one
// of completed or failed for it. Resolvers may call it from any thread.
class ContentResolverClient : public KSDKCountedObject {
public:
    // operations may be null (nothing to place).
    virtual int32_t process(TimelineOperationList* operations) = 0;
    virtual int32_t notifyCompleted(Opportunity* opportunity) = 0;
    virtual int32_t notifyFailed(Opportunity* opportunity, Notification* notification) = 0;
};

// Answers placement opportunities with timeline operations.
class ContentResolver : public KSDKFullObject {
public:
    static constexpr int32_t kIdContentResolver = 27;

    int32_t interfaceId() const override { return kIdContentResolver; }
    virtual int32_t configure(MediaPlayerItem* item, ContentResolverClient* client) = 0;
    virtual bool canResolve(Opportunity* opportunity) = 0;
    virtual int32_t resolve(Opportunity* opportunity) = 0;
    virtual int32_t cleanup() = 0;
};

// The timeline's side of a generator: each opportunity is handed over once.
class OpportunityGeneratorClient {
public:
    virtual ~OpportunityGeneratorClient() = default;
    virtual int32_t resolve(Opportunity* opportunity) = 0;
};

// Finds the positions and ranges of an item's timeline where ads may go or content may be
// marked, deleted or replaced. The player's ad manager drives it through configure, update and
// cleanup.
class OpportunityGenerator : public KSDKFullObject {
public:
    static constexpr int32_t kIdOpportunityGenerator = 31;

    int32_t interfaceId() const override { return kIdOpportunityGenerator; }
    virtual int32_t configure(MediaPlayerItem* item, OpportunityGeneratorClient* client, int32_t mode, double playhead,
                              const TimeRange& playbackRange) = 0;
    virtual int32_t update(double playhead, const TimeRange& playbackRange) = 0;
    virtual int32_t cleanup() = 0;
};

using ContentResolverList = KSDKObjectList<ContentResolver>;
using OpportunityGeneratorList = KSDKObjectList<OpportunityGenerator>;

// What an item's advertising is made of: the resolvers that answer its opportunities, the
// generators that find them and the selector of its ad policies. Each list and selector is new,
// with one reference for the caller.
class ContentFactory : public KSDKFullObject {
public:
    static constexpr int32_t kIdContentFactory = 15;

    int32_t interfaceId() const override { return kIdContentFactory; }
    virtual int32_t retrieveResolvers(MediaPlayerItem* item, ContentResolverList** out) = 0;
    virtual int32_t retrieveOpportunityGenerators(MediaPlayerItem* item, OpportunityGeneratorList** out) = 0;
    // The built-in selector for the item unless a factory gives its own.
    virtual int32_t retrieveAdPolicySelector(MediaPlayerItem* item, AdPolicySelector** out);
    // The application's playback of ads the stream does not carry; none unless a factory gives
    // its own (then no stream pauses for such an ad).
    virtual int32_t retrieveCustomAdPlaybackHandlers(MediaPlayerItem* item, CustomAdHandlerList** out);
};

}  // namespace mediasdk
