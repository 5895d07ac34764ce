#pragma once

#include <cstdint>

#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/KSDKObject.h"
#include "mediasdk/sdk/KSDKObjectList.h"

namespace mediasdk {

class MediaPlayerItem;

// What an application's custom ad playback reports to the player. Handlers may call it from any
// thread; the player acts on it on its own thread.
class CustomAdHandlerClient : public KSDKFullObject {
public:
    static constexpr int32_t kIdCustomAdHandlerClient = 128;

    int32_t interfaceId() const override { return kIdCustomAdHandlerClient; }
    virtual int32_t onAdBegin() = 0;
    virtual int32_t onAdPaused() = 0;
    virtual int32_t onAdResumed() = 0;
    virtual int32_t onAdError() = 0;
    virtual int32_t onAdEnd() = 0;
    virtual int32_t onAdProgress(float position, float duration) = 0;
    virtual int32_t onAdClickThru(const kernel::UTF8String& url) = 0;
};

// An application's playback of the ads the stream does not carry (VPAID and custom ads), given
// by the item's content factory. The player calls it on its own thread.
class CustomAdHandler : public KSDKFullObject {
public:
    static constexpr int32_t kIdCustomAdHandler = 127;

    int32_t interfaceId() const override { return kIdCustomAdHandler; }
    virtual int32_t configure(MediaPlayerItem* item, CustomAdHandlerClient* client) = 0;
    virtual int32_t initAd(Ad* ad) = 0;
    virtual int32_t startAd(Ad* ad) = 0;
    virtual int32_t pauseAd(Ad* ad) = 0;
    virtual int32_t resumeAd(Ad* ad) = 0;
    virtual int32_t stopAd(Ad* ad) = 0;
    virtual int32_t dispose() = 0;
};

using CustomAdHandlerList = KSDKObjectList<CustomAdHandler>;

}  // namespace mediasdk
