#pragma once

#include <cstdint>

#include "mediasdk/kernel/UTF8String.h"

namespace mediasdk {

// Tracking event types of the ad model.
enum ZandrelTrackingEvent : int32_t {
    kTrackImpression = 0,
    kTrackPodProgress = 1,
    kTrackPlayerError = 2,
    kTrackPlayerDebug = 3,
    kTrackCreativeView = 4,
    kTrackCreativeProgress = 5,
    kTrackClick = 6,
    kTrackStart = 7,
    kTrackFirstQuartile = 8,
    kTrackMidpoint = 9,
    kTrackThirdQuartile = 10,
    kTrackComplete = 11,
    kTrackSkip = 15,
    kTrackProgress = 16,
    kTrackVastError = 17,
    kTrackUnknown = 18,
};

// The event type of a tracking event name, compared after lowering ASCII case; 18 for others.
int32_t trackingEventType(const kernel::UTF8String& name);

}  // namespace mediasdk
