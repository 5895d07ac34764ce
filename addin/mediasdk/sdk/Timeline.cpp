#include "mediasdk/sdk/Timeline.h"

#include <algorithm>

namespace mediasdk {

namespace {

constexpr double kNearBefore = 500.0;
constexpr double kNearAfter = 1000.0;

bool isPoint(const TimeRange& r) { return r.end - r.begin == 0.0; }

template <typename T>
int32_t found(T* item, T** out) {
    if (out == nullptr) return kSDKNullPointer;
    *out = item;
    if (item == nullptr) return kSDKDataNotAvailable;
    item->addRef();
    return kSDKSuccess;
}

// Ascending virtual begin; equal begins keep no particular order.
template <typename T>
bool earlier(const T* a, const T* b) {
    if (a == nullptr || b == nullptr) return a == nullptr && b != nullptr;
    return a->virtualRange.begin < b->virtualRange.begin;
}

template <typename T>
void sortList(KSDKObjectList<T>& list) {
    std::vector<T*> sorted;
    for (uint32_t i = 0; i < list.count(); ++i) sorted.push_back(list[i]);
    std::stable_sort(sorted.begin(), sorted.end(), [](const T* a, const T* b) { return earlier(a, b); });
    for (uint32_t i = 0; i < list.count(); ++i) list[i] = sorted[i];
}

}  // namespace

double Timeline::convertToLocalTime(double t) const {
    if (m_adBreakItems.count() == 0) return t;
    double s = 0.0;
    for (uint32_t i = 0; i < m_adItems.count(); ++i) {
        const AdTimelineItem* item = m_adItems[i];
        if (!isPoint(item->localRange)) continue;
        // Every instant inside an inserted ad is the content position of its break.
        if (item->virtualRange.begin <= t && t <= item->virtualRange.end) return item->localRange.begin;
        if (t > item->virtualRange.end) s += item->virtualRange.end - item->virtualRange.begin;
    }
    for (const TimeRange& deleted : m_deletedRanges)
        if (t > deleted.end) s -= deleted.end - deleted.begin;
    return s < t ? t - s : 0.0;
}

double Timeline::convertToVirtualTime(double t) const {
    if (m_adBreakItems.count() == 0) return t;
    double s = 0.0;
    for (uint32_t i = 0; i < m_adItems.count(); ++i) {
        const AdTimelineItem* item = m_adItems[i];
        if (isPoint(item->localRange) && item->localRange.end < t)
            s += item->virtualRange.end - item->virtualRange.begin;
    }
    for (const TimeRange& deleted : m_deletedRanges)
        if (t > deleted.end) s -= deleted.end - deleted.begin;
    return std::max(0.0, t + s);
}

int32_t Timeline::getTimelineMarkers(AdBreakTimelineItemSnapshot** out) const {
    if (out == nullptr) return kSDKNullPointer;
    *out = nullptr;
    return AdBreakTimelineItemSnapshot::take(&m_adBreakItems, out);
}

int32_t Timeline::getTimelineItems(AdTimelineItemSnapshot** out) const {
    if (out == nullptr) return kSDKNullPointer;
    *out = nullptr;
    if (m_adItems.count() == 0) return kSDKDataNotAvailable;
    return AdTimelineItemSnapshot::take(&m_adItems, out);
}

int32_t Timeline::adBreakItems(AdBreakTimelineItemSnapshot** out) const {
    if (out == nullptr) return kSDKNullPointer;
    *out = nullptr;
    if (m_adBreakItems.count() == 0) return kSDKDataNotAvailable;
    return AdBreakTimelineItemSnapshot::take(&m_adBreakItems, out);
}

int32_t Timeline::findAdBreakItemOfAd(const AdTimelineItem* ad, AdBreakTimelineItem** out) const {
    if (ad == nullptr || m_adBreakItems.count() == 0) return found<AdBreakTimelineItem>(nullptr, out);
    const auto entry = m_adBreakOfAd.find(ad->id);
    if (entry == m_adBreakOfAd.end()) return found<AdBreakTimelineItem>(nullptr, out);
    for (uint32_t i = 0; i < m_adBreakItems.count(); ++i)
        if (m_adBreakItems[i]->id == entry->second) return found(m_adBreakItems[i], out);
    return found<AdBreakTimelineItem>(nullptr, out);
}

int32_t Timeline::findAdItemById(int32_t id, AdTimelineItem** out) const {
    for (uint32_t i = 0; i < m_adItems.count(); ++i)
        if (m_adItems[i]->id == id) return found(m_adItems[i], out);
    return found<AdTimelineItem>(nullptr, out);
}

int32_t Timeline::findAdItemBeforeInBreak(int32_t id, AdTimelineItem** out) const {
    for (uint32_t i = 0; i < m_adItems.count(); ++i) {
        if (m_adItems[i]->id != id) continue;
        if (i > 0 && m_adItems[i - 1]->localRange.begin == m_adItems[i]->localRange.begin)
            return found(m_adItems[i - 1], out);
        break;
    }
    return found<AdTimelineItem>(nullptr, out);
}

int32_t Timeline::findAdItemAt(bool local, double time, AdTimelineItem** out) const {
    for (uint32_t i = 0; i < m_adItems.count(); ++i) {
        const TimeRange& r = local ? m_adItems[i]->localRange : m_adItems[i]->virtualRange;
        if (r.begin <= time && time <= r.end) return found(m_adItems[i], out);
    }
    return found<AdTimelineItem>(nullptr, out);
}

int32_t Timeline::findAdItemNear(bool local, double time, AdTimelineItem** out) const {
    for (uint32_t i = 0; i < m_adItems.count(); ++i) {
        const double b = local ? m_adItems[i]->localRange.begin : m_adItems[i]->virtualRange.begin;
        if (b - kNearBefore <= time && time < b + kNearAfter) return found(m_adItems[i], out);
    }
    return found<AdTimelineItem>(nullptr, out);
}

int32_t Timeline::adBreakItemsAtLocalTime(double time, AdBreakTimelineItemList** out) const {
    if (out == nullptr) return kSDKNullPointer;
    auto* list = new AdBreakTimelineItemList;
    for (uint32_t i = 0; i < m_adBreakItems.count(); ++i)
        if (m_adBreakItems[i]->localRange.begin == time) (void)list->appendElement(m_adBreakItems[i]);
    list->addRef();
    *out = list;
    return kSDKSuccess;
}

int32_t Timeline::adBreakItemsWithAd(int32_t adItemId, AdBreakTimelineItemList** out) const {
    if (out == nullptr) return kSDKNullPointer;
    auto* list = new AdBreakTimelineItemList;
    for (uint32_t i = 0; i < m_adBreakItems.count(); ++i) {
        const kernel::Array<AdTimelineItem*>& ads = m_adBreakItems[i]->adItems();
        for (uint32_t k = 0; k < ads.count(); ++k)
            if (ads[k] && ads[k]->id == adItemId) {
                (void)list->appendElement(m_adBreakItems[i]);
                break;
            }
    }
    list->addRef();
    *out = list;
    return kSDKSuccess;
}

bool Timeline::addAdBreakItem(AdBreakTimelineItem* item) {
    if (item == nullptr) return false;
    kernel::MutexLocker lock(&m_lock);
    if (!m_adBreakItems.appendElement(item)) return false;
    const kernel::Array<AdTimelineItem*>& ads = item->adItems();
    for (uint32_t i = 0; i < ads.count(); ++i) {
        if (ads[i] == nullptr || !m_adItems.appendElement(ads[i])) continue;
        m_adBreakOfAd[ads[i]->id] = item->id;
    }
    recomputeVirtualRanges();
    return true;
}

void Timeline::addDeletedRange(const TimeRange& range) {
    kernel::MutexLocker lock(&m_lock);
    m_deletedRanges.push_back(range);
}

void Timeline::recomputeVirtualRanges() {
    kernel::MutexLocker lock(&m_lock);
    // Breaks in content order: an earlier break's ads shift every later break on the played clock.
    std::vector<AdBreakTimelineItem*> breaks;
    for (uint32_t i = 0; i < m_adBreakItems.count(); ++i) breaks.push_back(m_adBreakItems[i]);
    std::stable_sort(breaks.begin(), breaks.end(), [](const AdBreakTimelineItem* a, const AdBreakTimelineItem* b) {
        return a->localRange.begin < b->localRange.begin;
    });
    for (AdBreakTimelineItem* adBreak : breaks) {
        double v = convertToVirtualTime(adBreak->localRange.begin);
        const kernel::Array<AdTimelineItem*>& ads = adBreak->adItems();
        for (uint32_t k = 0; k < ads.count(); ++k) {
            AdTimelineItem* ad = ads[k];
            if (ad == nullptr) continue;
            const double d = ad->virtualRange.end - ad->virtualRange.begin;
            ad->virtualRange = TimeRange{v, v + d, 0};
            v += d;
        }
        adBreak->recomputeRanges();
    }
    sortList(m_adBreakItems);
    sortList(m_adItems);
}

}  // namespace mediasdk
