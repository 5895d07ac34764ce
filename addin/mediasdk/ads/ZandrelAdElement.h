#pragma once

#include <cstdint>

#include "mediasdk/ads/AdNetwork.h"
#include "mediasdk/ads/ZandrelRequestContext.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/KSDKObjectList.h"
#include "mediasdk/sdk/KSDKValueList.h"
#include "mediasdk/sdk/XmlDomDocument.h"

namespace mediasdk {

// The records of one tracking event type, in the order they arrived; the group owns them.
class ZandrelTrackingGroup final : public KSDKCounted<KSDKCountedIdentityObject> {
public:
    explicit ZandrelTrackingGroup(int32_t eventType);
    ~ZandrelTrackingGroup() override;

    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, id == kIdZandrelTrackingGroup, static_cast<KSDKObject*>(this));
    }
    int32_t interfaceId() const override { return kIdZandrelTrackingGroup; }

    int32_t eventType;
    KSDKValueList<TrackingUrlRecord*>* records;
};

using TrackingBeaconTable = KSDKObjectList<ZandrelTrackingGroup>;

// The group of eventType in groups (appended when missing and create is set) into *out, whose old
// content is released; null when there is none. 0.
int32_t findTrackingGroupIn(TrackingBeaconTable* groups, int32_t eventType, ZandrelTrackingGroup** out, bool create);
// Takes over the record (destroyed when it cannot be stored); null is ignored.
void addTrackingUrlTo(TrackingBeaconTable* groups, TrackingUrlRecord* record, int32_t eventType);

// A tracking record read from a `submission` element: its id names the event, its action is the
// URL. The id "playererror" also gives the request context its player-error URL.
class ZandrelSubmission : public TrackingUrlRecord {
public:
    ZandrelSubmission() = default;
    ZandrelSubmission(AdNetworkWorkerPool* pool, ZandrelRequestContext* context, const kernel::UTF8String& submissionId,
                      const kernel::UTF8String& action, const kernel::UTF8String& method);

    kernel::UTF8String submissionId;
    kernel::UTF8String action;
    kernel::UTF8String method;
};

// The base of every object of the ad model: an id, the element that holds it and its tracking
// groups.
class ZandrelAdElement : public KSDKCounted<KSDKCountedIdentityObject> {
public:
    explicit ZandrelAdElement(ZandrelAdElement* owner = nullptr);
    ~ZandrelAdElement() override;
    ZandrelAdElement(const ZandrelAdElement&) = delete;
    ZandrelAdElement& operator=(const ZandrelAdElement&) = delete;

    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, answersId(id), static_cast<KSDKObject*>(this));
    }
    int32_t interfaceId() const override { return kIdZandrelAdElement; }
    // The ids of the class and its bases besides 2.
    virtual bool answersId(int32_t id) const { return id == kIdZandrelAdElement; }
    bool answers(int32_t id) const { return answersId(id); }

    // The id and the submissions of node; 3 (nothing read) without an id.
    int32_t readElement(AdNetworkWorkerPool* pool, ZandrelRequestContext* context, XmlDomNode* node);
    int32_t findTrackingGroup(int32_t eventType, ZandrelTrackingGroup** out, bool create) {
        return findTrackingGroupIn(trackingGroups, eventType, out, create);
    }
    void addTrackingUrl(TrackingUrlRecord* record, int32_t eventType) {
        addTrackingUrlTo(trackingGroups, record, eventType);
    }
    // Plain copies of every record (submission fields are not copied) into target's groups.
    void copyTrackingTo(AdNetworkWorkerPool* pool, ZandrelAdElement* target) const;
    void copyTrackingToElement(AdNetworkWorkerPool* pool, ZandrelAdElement* target) const;
    // The records of one group (null when there is none).
    const KSDKValueList<TrackingUrlRecord*>* trackingRecords(int32_t eventType) const;

    kernel::UTF8String id;
    ZandrelAdElement* owner;
    TrackingBeaconTable* trackingGroups;
    kernel::UTF8String errorUrl;
};

// Copies each record of source's groups as a plain record into target's groups.
void copyTrackingGroups(AdNetworkWorkerPool* pool, const TrackingBeaconTable* source, TrackingBeaconTable* target);

}  // namespace mediasdk
