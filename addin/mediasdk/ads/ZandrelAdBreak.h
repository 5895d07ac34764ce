#pragma once

#include <atomic>
#include <cstdint>

#include "mediasdk/ads/AdRequestSettings.h"
#include "mediasdk/ads/CreativeRepackagingTask.h"
#include "mediasdk/ads/ResponsePlacement.h"
#include "mediasdk/sdk/KSDKObjectList.h"
#include "mediasdk/sdk/KSDKValueList.h"

namespace mediasdk {

class ZandrelAdBreak;

// Told once a break's repackaging is complete.
class ZandrelRepackagingListener {
public:
    virtual void onAdBreakReady() = 0;

protected:
    virtual ~ZandrelRepackagingListener() = default;
};

// The slots that play together at one position, with their duration totals, tracking groups and
// the repackaging of their creatives.
class ZandrelAdBreak final : public KSDKCounted<KSDKCountedIdentityObject>, private RepackagingTaskOwner {
public:
    // nonlinear: 0 for a break of linear placements, 1 for one of overlays. The settings are not
    // counted: the request that reads the response keeps them.
    ZandrelAdBreak(int32_t nonlinear, ZandrelRequestContext* requestContext, AdRequestSettings* settings = nullptr);
    ~ZandrelAdBreak() override;

    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, id == kIdZandrelAdBreak, static_cast<KSDKObject*>(this));
    }
    int32_t interfaceId() const override { return kIdZandrelAdBreak; }

    int32_t addSlot(ResponsePlacement* slot);
    int32_t findTrackingGroup(int32_t eventType, ZandrelTrackingGroup** out, bool create) {
        return findTrackingGroupIn(trackingGroups, eventType, out, create);
    }
    void addTrackingUrl(TrackingUrlRecord* record, int32_t eventType) {
        addTrackingUrlTo(trackingGroups, record, eventType);
    }
    // A new snapshot of the placements with one reference for the caller, in order; null without
    // a placement list. Callers walk it while the response may still be completing the break.
    KSDKObjectListSnapshot<ResponsePlacement>* copyPlacements() const;
    // Every par group of every slot into a new list (*out released first); out untouched without
    // a slot list.
    void collectAdGroups(KSDKObjectList<ZandrelSlotPar>** out) const;

    void resolveRepackaging(AdNetworkWorkerPool* loader, ZandrelRepackagingListener* listener,
                            const kernel::UTF8String& format, bool enabled,
                            const kernel::Array<kernel::UTF8String>* validMimeTypes);
    void resolveAdGroup(AdNetworkWorkerPool* loader, ZandrelSlotPar* group, bool isLast,
                        const kernel::Array<kernel::UTF8String>* validMimeTypes);
    static bool needsRepackaging(const kernel::UTF8String& mimeType, const kernel::UTF8String& format,
                                 const kernel::Array<kernel::UTF8String>* validMimeTypes);
    void onRequestDone();
    // A task's end, successful or not.
    void done(bool) override { onRequestDone(); }

    ZandrelRepackagingListener* listener = nullptr;
    kernel::UTF8String repackagingFormat;
    bool repackagingEnabled = false;
    bool requestsIssued = false;
    std::atomic<int32_t> pendingRequests{0};
    KSDKObjectList<CreativeRepackagingTask>* requests;
    double totalMaxDuration = 0;
    double totalDuration = 0;
    KSDKObjectList<ResponsePlacement>* slots;
    KSDKCountedObject* attached = nullptr;
    int32_t nonlinear;
    int32_t index = 0;
    double position = 0;
    ZandrelRequestContext* requestContext;
    AdRequestSettings* settings;
    TrackingBeaconTable* trackingGroups;
};

}  // namespace mediasdk
