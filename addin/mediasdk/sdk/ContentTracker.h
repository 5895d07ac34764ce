#pragma once

#include "mediasdk/sdk/AdObjects.h"

namespace mediasdk {

// The application's tracker of an ad or an ad break (the tracker an Ad or AdBreak is made with):
// told at once, on the main thread, as ads and breaks start, progress and complete.
class ContentTracker : public KSDKFullObject {
public:
    static constexpr int32_t kIdContentTracker = 95;

    virtual void onAdStart(Ad* ad) = 0;
    virtual void onAdComplete(Ad* ad) = 0;
    virtual void onAdProgress(Ad* ad, float percent) = 0;
    virtual void onAdClick(Ad* ad) = 0;
    virtual void onAdBreakStart(AdBreak* adBreak) = 0;
    virtual void onAdBreakComplete(AdBreak* adBreak) = 0;
    virtual void onAdError(Ad* ad) = 0;
};

}  // namespace mediasdk
