#include "mediasdk/adsignal/ClientAdTracker.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "mediasdk/ads/TrackingMacros.h"
#include "mediasdk/ads/ZandrelTrackingEventNames.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/MediaPlayer.h"
#include "mediasdk/sdk/Timeline.h"

namespace mediasdk {

namespace {

constexpr char kErrorId[] = "1131";
constexpr char kLoadFailed[] = "Loading of the specified resource has failed.";

kernel::UTF8String text(const char* s) { return kernel::UTF8String::fromCString(s); }

template <typename T>
void retain(T* object) {
    if (object != nullptr) object->addRef();
}
template <typename T>
void drop(T* object) {
    if (object != nullptr) object->release();
}

SdkRef<adxml::StringMap> newMap() {
    auto* map = new adxml::StringMap;
    map->addRef();
    return SdkRef<adxml::StringMap>::adopt(map);
}

SdkRef<adxml::StringMap> mapWith(std::initializer_list<std::pair<const char*, const char*>> entries) {
    SdkRef<adxml::StringMap> map = newMap();
    for (const auto& [k, v] : entries) (void)map->put(k, text(v));
    return map;
}

void putAll(adxml::StringMap* target, const adxml::StringMap* source) {
    if (source == nullptr) return;
    // Walking does not change the table.
    const_cast<adxml::StringMap*>(source)->table().forEach(
        [&](const kernel::UTF8String& key, const kernel::UTF8String& value) { (void)target->put(key, value); });
}

}  // namespace

ClientAdTracker::ClientAdTracker(const ClientAdTrackingSources& sources, MediaPlayer* player, uint32_t breakTime)
    : m_sources(sources), m_player(player), m_breakTime(breakTime) {
    retain(m_sources.creative);
    retain(m_sources.creativeClick);
    retain(m_sources.ad);
    retain(m_sources.adBreak);
    retain(m_sources.baseParameters);
    retain(m_sources.breakParameters);
    retain(m_sources.adParameters);
}

ClientAdTracker::~ClientAdTracker() {
    drop(m_macroContext);
    drop(m_sources.adParameters);
    drop(m_sources.breakParameters);
    drop(m_sources.baseParameters);
    drop(m_sources.adBreak);
    drop(m_sources.ad);
    drop(m_sources.creativeClick);
    drop(m_sources.creative);
}

void ClientAdTracker::fire(const TrackingBeaconTable* groups, int32_t kind, const Map* parameters,
                           MetadataInterface* macros) {
    if (groups == nullptr) return;
    for (uint32_t g = 0; g < groups->count(); ++g) {
        const ZandrelTrackingGroup* group = (*groups)[g];
        if (group == nullptr || group->eventType != kind || group->records == nullptr) continue;
        for (uint32_t i = 0; i < group->records->count(); ++i)
            if (const TrackingUrlRecord* record = (*group->records)[i]) fireTrackingRecord(*record, parameters, macros);
    }
}

SdkRef<adxml::StringMap> ClientAdTracker::buildParameters(SdkRef<Map> map, bool includeAd, bool includeBreak) const {
    if (!map) map = newMap();
    putAll(map.get(), m_sources.baseParameters);
    if (includeAd) putAll(map.get(), m_sources.adParameters);
    if (includeBreak) putAll(map.get(), m_sources.breakParameters);
    return map;
}

kernel::UTF8String ClientAdTracker::playheadText(uint32_t ms) {
    const uint32_t seconds = ms / 1000;
    const std::string t = std::to_string(ms / 3600000) + ":" + std::to_string((seconds % 3600) / 60) + ":" +
                          std::to_string(seconds % 60) + ".000";
    return kernel::UTF8String(t.size(), t.data());
}

uint32_t ClientAdTracker::contentPlayhead() const {
    if (m_player == nullptr) return m_breakTime;
    Timeline* timeline = nullptr;
    if (m_player->timeline(&timeline) != kSDKSuccess || timeline == nullptr) return m_breakTime;
    const double local = timeline->convertToLocalTime(m_player->currentTime());
    timeline->release();
    return local > 0 && std::isfinite(local) ? static_cast<uint32_t>(local) : 0;
}

void ClientAdTracker::updateMacros(Ad* ad) {
    if (m_macroContext == nullptr) {
        KSDK* sdk = nullptr;
        if (KSDK::getInstance(&sdk) != kSDKSuccess || sdk->createMetadata(&m_macroContext) != kSDKSuccess) return;
    }
    if (ad != nullptr) (void)m_macroContext->setValue(text("ASSETURI"), ad->primaryAsset().resource.url);
    (void)m_macroContext->setValue(text("CONTENTPLAYHEAD"), playheadText(contentPlayhead()));
}

void ClientAdTracker::fireReachedProgress(const Ad* ad, float percent) {
    const TrackingBeaconTable* groups = m_sources.creative;
    if (groups == nullptr || !(percent >= 0.0f)) return;
    constexpr double kMsPerSecond = 1000.0;
    const double durationSeconds = ad != nullptr ? ad->duration() / kMsPerSecond : 0.0;
    const double seconds = double(percent) / 100.0 * durationSeconds;
    // The records reached, with the second of the ad each belongs to: sent in that order.
    std::vector<std::pair<double, const TrackingUrlRecord*>> reached;
    for (uint32_t g = 0; g < groups->count(); ++g) {
        const ZandrelTrackingGroup* group = (*groups)[g];
        if (group == nullptr || group->eventType != kTrackProgress || group->records == nullptr) continue;
        for (uint32_t i = 0; i < group->records->count(); ++i) {
            const TrackingUrlRecord* record = (*group->records)[i];
            if (record == nullptr || m_progressSent.count(record) != 0) continue;
            // The offset is in percent of the ad when its flag says so, in seconds otherwise.
            const double at = record->auxFlag ? record->time / 100.0 * durationSeconds : record->time;
            const bool due = record->auxFlag ? double(percent) >= record->time : seconds >= record->time;
            if (due) reached.emplace_back(at, record);
        }
    }
    std::stable_sort(reached.begin(), reached.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [at, record] : reached) {
        m_progressSent.insert(record);
        fireTrackingRecord(*record, nullptr, m_macroContext);
    }
}

void ClientAdTracker::onAdStart(Ad* ad) {
    SdkRef<Map> p = buildParameters({}, true, true);
    updateMacros(ad);
    m_reached25 = m_reached50 = m_reached75 = false;
    m_progressSent.clear();
    fire(m_sources.creative, kTrackImpression, nullptr, m_macroContext);
    fire(m_sources.creative, kTrackCreativeView, p.get(), m_macroContext);
    fire(m_sources.creative, kTrackStart, nullptr, m_macroContext);
    (void)p->put("unit", text("percent"));
    (void)p->put("progress", text("0"));
    fire(m_sources.creative, kTrackCreativeProgress, p.get(), m_macroContext);
    fireReachedProgress(ad, 0.0f);
}

void ClientAdTracker::onAdComplete(Ad* ad) {
    fireReachedProgress(ad, 100.0f);
    fire(m_sources.creative, kTrackComplete, nullptr, m_macroContext);
    SdkRef<Map> p = buildParameters(mapWith({{"unit", "percent"}, {"progress", "100"}}), true, true);
    fire(m_sources.creative, kTrackCreativeProgress, p.get(), m_macroContext);
}

void ClientAdTracker::onAdProgress(Ad* ad, float percent) {
    const struct {
        float threshold;
        bool* reached;
        int32_t kind;
        const char* progress;
    } steps[] = {{25, &m_reached25, kTrackFirstQuartile, "25"},
                 {50, &m_reached50, kTrackMidpoint, "50"},
                 {75, &m_reached75, kTrackThirdQuartile, "75"}};
    for (const auto& s : steps) {
        if (!(percent >= s.threshold) || *s.reached) continue;
        // A sparse update reaches several points at once: they are still sent in the ad's order.
        fireReachedProgress(ad, s.threshold);
        *s.reached = true;
        fire(m_sources.creative, s.kind, nullptr, m_macroContext);
        SdkRef<Map> p = buildParameters(mapWith({{"unit", "percent"}, {"progress", s.progress}}), true, true);
        fire(m_sources.creative, kTrackCreativeProgress, p.get(), m_macroContext);
    }
    fireReachedProgress(ad, percent);
}

void ClientAdTracker::onAdClick(Ad*) {
    SdkRef<Map> p = buildParameters({}, true, true);
    fire(m_sources.creative, kTrackClick, p.get(), m_macroContext);
    if (m_sources.creative != nullptr) fire(m_sources.creativeClick, kTrackClick, nullptr, m_macroContext);
}

void ClientAdTracker::onAdBreakStart(AdBreak* adBreak) {
    SdkRef<Map> p = buildParameters(mapWith({{"event", "start"}, {"advancepattern", "0"}}), false, true);
    if (adBreak != nullptr && adBreak->ads() != nullptr && adBreak->ads()->count() > 0)
        updateMacros((*adBreak->ads())[0]);
    if (m_sources.ad == nullptr) fire(m_sources.adBreak, kTrackPodProgress, p.get(), m_macroContext);
    fire(m_sources.adBreak, kTrackStart, nullptr, m_macroContext);
    fire(m_sources.ad, kTrackPodProgress, p.get(), m_macroContext);
    fire(m_sources.ad, kTrackStart, nullptr, m_macroContext);
}

void ClientAdTracker::onAdBreakComplete(AdBreak*) {
    SdkRef<Map> p = buildParameters(mapWith({{"event", "complete"}, {"advancepattern", "1"}}), false, true);
    fire(m_sources.ad, kTrackPodProgress, p.get(), m_macroContext);
    fire(m_sources.ad, kTrackComplete, nullptr, m_macroContext);
    if (m_sources.ad == nullptr) fire(m_sources.adBreak, kTrackPodProgress, p.get(), m_macroContext);
    fire(m_sources.adBreak, kTrackComplete, nullptr, m_macroContext);
}

void ClientAdTracker::onAdError(Ad* ad) {
    fire(m_sources.creative, kTrackVastError, nullptr, m_macroContext);
    SdkRef<Map> p = buildParameters({}, false, false);
    (void)p->put("errorId", text(kErrorId));
    if (ad != nullptr && ad->primaryAsset().resource.url.length() != 0)
        (void)p->put("c_url", ad->primaryAsset().resource.url);
    if (ad != nullptr) (void)p->put("a", ad->id());
    (void)p->put("message", text(kLoadFailed));
    fire(m_sources.ad, kTrackPlayerError, p.get(), m_macroContext);
}

}  // namespace mediasdk
