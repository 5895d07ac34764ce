#include "mediasdk/ads/ZandrelAdElement.h"

#include "mediasdk/ads/AdXml.h"
#include "mediasdk/ads/ZandrelTrackingEventNames.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {

using kernel::UTF8String;

ZandrelTrackingGroup::ZandrelTrackingGroup(int32_t eventType)
    : eventType(eventType), records(new KSDKValueList<TrackingUrlRecord*>) {
    records->addRef();
}

ZandrelTrackingGroup::~ZandrelTrackingGroup() {
    for (uint32_t i = 0; i < records->count(); ++i) delete (*records)[i];
    records->release();
}

int32_t findTrackingGroupIn(TrackingBeaconTable* groups, int32_t eventType, ZandrelTrackingGroup** out, bool create) {
    ZandrelTrackingGroup* found = nullptr;
    if (groups) {
        for (uint32_t i = 0; i < groups->count() && !found; ++i)
            if ((*groups)[i]->eventType == eventType) found = (*groups)[i];
        if (!found && create) {
            auto* group = new ZandrelTrackingGroup(eventType);
            group->addRef();
            if (groups->appendElement(group)) found = group;
            group->release();
        }
    }
    assignCounted(out, found);
    return kSDKSuccess;
}

void addTrackingUrlTo(TrackingBeaconTable* groups, TrackingUrlRecord* record, int32_t eventType) {
    if (record == nullptr) return;
    ZandrelTrackingGroup* group = nullptr;
    findTrackingGroupIn(groups, eventType, &group, true);
    if (group == nullptr || !group->records->append(record)) delete record;
    if (group) group->release();
}

void copyTrackingGroups(AdNetworkWorkerPool* pool, const TrackingBeaconTable* source, TrackingBeaconTable* target) {
    if (source == nullptr || target == nullptr) return;
    for (uint32_t g = 0; g < source->count(); ++g) {
        const ZandrelTrackingGroup* group = (*source)[g];
        for (uint32_t r = 0; r < group->records->count(); ++r) {
            const TrackingUrlRecord* record = (*group->records)[r];
            addTrackingUrlTo(target,
                             new TrackingUrlRecord(pool, record->url, record->eventType, record->appendParameters,
                                                   record->auxFlag, record->time),
                             group->eventType);
        }
    }
}

ZandrelSubmission::ZandrelSubmission(AdNetworkWorkerPool* pool, ZandrelRequestContext* context,
                                     const UTF8String& submissionId, const UTF8String& action, const UTF8String& method)
    : TrackingUrlRecord(pool, action, kTrackClick, true, false, 0), submissionId(submissionId), action(action),
      method(method) {
    eventType = trackingEventType(submissionId);
    if (context && adxml::equals(submissionId, "playererror")) context->playerErrorUrl = action;
}

ZandrelAdElement::ZandrelAdElement(ZandrelAdElement* owner)
    : id(UTF8String::fromCString("")), owner(owner), trackingGroups(new TrackingBeaconTable),
      errorUrl(UTF8String::fromCString("")) {
    trackingGroups->addRef();
}

ZandrelAdElement::~ZandrelAdElement() { trackingGroups->release(); }

int32_t ZandrelAdElement::readElement(AdNetworkWorkerPool* pool, ZandrelRequestContext* context, XmlDomNode* node) {
    const UTF8String read = adxml::attributeValue(node, "id");
    if (read.length() == 0) return kSDKIllegalState;
    id = read;
    adxml::ElementList submissions;
    adxml::childElementsNamed(node, "submission", &submissions);
    for (uint32_t i = 0; i < submissions.count(); ++i) {
        auto* record = new ZandrelSubmission(pool, context, adxml::attributeValue(submissions[i], "id"),
                                             adxml::attributeValue(submissions[i], "action"),
                                             adxml::attributeValue(submissions[i], "method"));
        if (record->submissionId.length() == 0) {
            delete record;
            continue;
        }
        addTrackingUrl(record, record->eventType);
    }
    return kSDKSuccess;
}

void ZandrelAdElement::copyTrackingTo(AdNetworkWorkerPool* pool, ZandrelAdElement* target) const {
    if (target == nullptr || target == this) return;
    copyTrackingGroups(pool, trackingGroups, target->trackingGroups);
}

void ZandrelAdElement::copyTrackingToElement(AdNetworkWorkerPool* pool, ZandrelAdElement* target) const {
    if (target == nullptr) return;
    SdkRef<ZandrelAdElement> hold(SdkRef<ZandrelAdElement>::adopt(held(target)));
    copyTrackingTo(pool, target);
}

const KSDKValueList<TrackingUrlRecord*>* ZandrelAdElement::trackingRecords(int32_t eventType) const {
    for (uint32_t i = 0; i < trackingGroups->count(); ++i)
        if ((*trackingGroups)[i]->eventType == eventType) return (*trackingGroups)[i]->records;
    return nullptr;
}

}  // namespace mediasdk
