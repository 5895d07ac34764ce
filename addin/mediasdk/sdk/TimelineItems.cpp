#include "mediasdk/sdk/TimelineItems.h"

#include <algorithm>

namespace mediasdk {

namespace {

constexpr int32_t kLinearAd = 0;

template <typename T>
int32_t handOut(T* object, T** out) {
    if (out == nullptr) return kSDKNullPointer;
    *out = object;
    if (object == nullptr) return kSDKDataNotAvailable;
    object->addRef();
    return kSDKSuccess;
}

}  // namespace

AdTimelineItem::AdTimelineItem(int32_t id, const TimeRange& virtualRange, const TimeRange& localRange, AdBreak* adBreak,
                               Ad* ad)
    : id(id), virtualRange(virtualRange), localRange(localRange), m_adBreak(adBreak), m_ad(ad) {
    if (m_adBreak) m_adBreak->addRef();
    if (m_ad) m_ad->addRef();
}

AdTimelineItem::~AdTimelineItem() {
    if (m_ad) m_ad->release();
    if (m_adBreak) m_adBreak->release();
}

int32_t AdTimelineItem::queryInterface(int32_t iid, void** out) {
    if (iid == kIdTimelineMarker) return answerQuery(out, true, static_cast<TimelineMarker*>(this));
    return answerFull(iid, out, iid == kIdAdTimelineItem || iid == kIdTimelineItem);
}

int32_t AdTimelineItem::adBreak(AdBreak** out) const { return handOut(m_adBreak, out); }

int32_t AdTimelineItem::ad(Ad** out) const { return handOut(m_ad, out); }

AdBreakTimelineItem::AdBreakTimelineItem(int32_t id, const kernel::Array<AdTimelineItem*>& items, int32_t placementType)
    : id(id), placementType(placementType), m_items(items.count()) {
    for (uint32_t i = 0; i < items.count(); ++i) (void)m_items.appendElement(items[i]);
    recomputeRanges();
}

int32_t AdBreakTimelineItem::queryInterface(int32_t iid, void** out) {
    if (iid == kIdTimelineMarker) return answerQuery(out, true, static_cast<TimelineMarker*>(this));
    return answerFull(iid, out, iid == kIdAdBreakTimelineItem || iid == kIdTimelineItem);
}

void AdBreakTimelineItem::recomputeRanges() {
    virtualRange = kNoRange;
    localRange = kNoRange;
    bool first = true;
    for (uint32_t i = 0; i < m_items.count(); ++i) {
        const AdTimelineItem* item = m_items[i];
        if (item == nullptr || item->adObject() == nullptr || item->adObject()->adType() != kLinearAd) continue;
        if (first) {
            virtualRange = item->virtualRange;
            localRange = item->localRange;
            first = false;
            continue;
        }
        virtualRange.begin = std::min(virtualRange.begin, item->virtualRange.begin);
        virtualRange.end = std::max(virtualRange.end, item->virtualRange.end);
        localRange.begin = std::min(localRange.begin, item->localRange.begin);
        localRange.end = std::max(localRange.end, item->localRange.end);
    }
    virtualRange.reserved = 0;
    localRange.reserved = 0;
}

int32_t AdBreakTimelineItem::items(AdTimelineItemList** out) const {
    if (out == nullptr) return kSDKNullPointer;
    *out = nullptr;
    if (m_items.count() == 0) return kSDKDataNotAvailable;
    auto* list = new AdTimelineItemList(m_items.count());
    for (uint32_t i = 0; i < m_items.count(); ++i) (void)list->appendElement(m_items[i]);
    list->addRef();
    *out = list;
    return kSDKSuccess;
}

int32_t AdBreakTimelineItem::adBreak(AdBreak** out) const {
    if (out == nullptr) return kSDKNullPointer;
    *out = nullptr;
    for (uint32_t i = 0; i < m_items.count(); ++i)
        if (m_items[i] && m_items[i]->adBreak(out) == kSDKSuccess) return kSDKSuccess;
    return kSDKDataNotAvailable;
}

}  // namespace mediasdk
