#pragma once

#include <cstdint>

#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/KSDKObjectList.h"
#include "mediasdk/sdk/PlayerNotification.h"

namespace mediasdk {

class MediaPlayerItem;

using TimelineOperationList = KSDKObjectList<TimelineOperation>;

// The player's side of a resolution: the operations found for an opportunity, then exactly one
// of completed or failed for it.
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

// The failure a resolver reports: a WARNING with "KSDK_ERROR_CODE", "KSDK_ERROR" and, when the
// description is not empty, "DESCRIPTION". One reference for the caller; null when no metadata
// could be made.
Notification* makeResolverFailure(int32_t code, const char* description);
// The ad server's failure: code 202 with the server's code under "ZANDREL_ERROR_CODE".
Notification* makeAdServerFailure(int32_t serverCode);

}  // namespace mediasdk
