#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/AdObjects.h"

namespace mediasdk {

// What the tracking fragment of a marker cue holds, as the server-side tracker keeps it: URLs,
// event names and a few texts, in document order. Absent texts are null strings.
template <typename T>
using SSAIList = std::vector<std::unique_ptr<T>>;

struct SSAITrackingEvent {
    kernel::UTF8String url;
    kernel::UTF8String event;
};

// The break-start and break-end entries of a pod.
using SSAIBreakEvents = SSAIList<SSAITrackingEvent>;

struct SSAIImpression {
    kernel::UTF8String url;
};

struct SSAIVideoClick {
    kernel::UTF8String clickThrough;
    std::vector<kernel::UTF8String> clickTracking;
};

struct SSAIResource {
    kernel::UTF8String content;
    kernel::UTF8String type;
};

// One layout for a linear and for companion ads.
struct SSAILinear {
    enum Kind : int32_t { kLinear = 0, kCompanionAds = 1 };
    int32_t kind = kLinear;
    kernel::UTF8String durationText;
    SSAIList<SSAITrackingEvent> trackingEvents;
    SSAIList<SSAIVideoClick> clicks;
    SSAIList<SSAIResource> resources;
};
using SSAICompanionAds = SSAILinear;

struct SSAICreative {
    SSAIList<SSAILinear> linears;
    SSAIList<SSAICompanionAds> companionAds;
};

struct SSAIAd {
    bool isWrapper = false;
    SSAIList<SSAICreative> creatives;
    SSAIList<SSAIImpression> impressions;
};

// The record of one marker cue.
struct SSAIMarker {
    SSAIList<SSAIAd> ads;
    // The break's entries; null until the first "breakStart" entry.
    std::unique_ptr<SSAIBreakEvents> breakEvents;
    double durationMs = 0;
    SdkRef<AdBreak> adBreak;  // pod cues
    SdkRef<Ad> ad;            // ad cues
    bool firstQuartileSent = false;
    bool midpointSent = false;
    bool thirdQuartileSent = false;
    kernel::UTF8String type;
    kernel::UTF8String id;
};

}  // namespace mediasdk
