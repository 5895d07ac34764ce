#pragma once

#include <cstdint>
#include <vector>

#include "mediasdk/ads/AdNetwork.h"
#include "mediasdk/ads/VastModel.h"
#include "mediasdk/sdk/XmlDomDocument.h"

namespace mediasdk {

// What is kept of one linear "vmap:AdBreak": its time, repeat interval, the ad-source
// attributes, its break start and end beacons and its ad sources (one VAST list each).
class VmapAdBreak final : public VastObject {
public:
    explicit VmapAdBreak(int32_t timeOffset) : timeOffset(timeOffset) {}
    bool answersId(int32_t id) const override { return id == 1039; }
    int32_t interfaceId() const override { return 1039; }

    // Only break start (7) and break end (11) are kept.
    void addTrackingEvent(AdNetworkWorkerPool* pool, int32_t kind, const kernel::UTF8String& url);
    void addAdSource(VastAdList* list);
    // A copy placed at timeOffset without a repeat, sharing the ad sources. One reference.
    VmapAdBreak* cloneAt(AdNetworkWorkerPool* pool, int32_t timeOffset) const;

    int32_t timeOffset;
    int32_t repeatAfter = 0;
    // Absent attributes are told from empty ones by the flags.
    bool hasAllowMultipleAds = false;
    kernel::UTF8String allowMultipleAds;
    bool hasFollowRedirects = false;
    kernel::UTF8String followRedirects;
    std::vector<TrackingUrlRecord> trackingBeacons;
    std::vector<SdkRef<VastAdList>> adSources;
};

using VmapBreakList = std::vector<SdkRef<VmapAdBreak>>;

// Reads the linear breaks of a VMAP document, with embedded VAST documents read into lists and
// ad tag URIs kept as lists that still have a tag to fetch, and expands repeating breaks.
class ZandrelVmapReader {
public:
    static constexpr uint32_t kMaxTextBytes = 16u << 20;
    // Breaks read from the document, and breaks after the repeats: the repeats of a small
    // document would otherwise be the document's to choose.
    static constexpr uint32_t kMaxBreaks = 4096;
    static constexpr uint32_t kMaxExpandedBreaks = 16384;
    static constexpr int32_t kRepeatLimitSeconds = 10000;
    static constexpr int32_t kEndOffset = 100000;

    ZandrelVmapReader(AdNetworkWorkerPool* pool, AdRequestSettings* settings) : m_pool(pool), m_settings(settings) {}

    // The breaks of text, repeats appended after the document's own; empty for an empty or
    // unreadable text.
    VmapBreakList read(const kernel::UTF8String& text);

    // Whole seconds: -1 absent or empty, "start" 0, "end" 100000, text without ":" 0, else
    // hours:minutes:seconds (further fields count 0, fractions dropped).
    static int32_t parseTimeOffset(const kernel::UTF8String& text);
    // Appends the repeats of source to breaks up to the limit.
    void repeatBreak(VmapBreakList* breaks, const VmapAdBreak* source, int32_t limit) const;

private:
    AdNetworkWorkerPool* m_pool;
    AdRequestSettings* m_settings;
};

// The element and everything below it as XML text again (attributes in no fixed order).
kernel::UTF8String elementToText(XmlDomNode* element);

}  // namespace mediasdk
