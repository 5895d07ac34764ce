#pragma once

#include <cstdint>

#include "mediasdk/ads/AdXml.h"
#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/KSDKObjectList.h"

namespace mediasdk {

class KSDK;
class MediaPlayer;
class ZandrelAd;
class ZandrelAdBreak;

// The resource type of a creative's MIME type (compared with A-Z lowered): HLS, DASH, MP4,
// the image, script and companion types as CUSTOM, anything else (and the empty type) UNKNOWN.
int32_t mimeTypeToResourceType(const kernel::UTF8String& mimeType);
// A resource can be played or shown when its type is known and its URL is not empty.
bool isUsableResource(const MediaResource& resource);
// The first "[random]" of a companion's tracking URL replaced by a pseudo-random decimal number
// (the generator seeded from the monotonic clock); later marks stay. Other URLs unchanged.
kernel::UTF8String replaceRandomMacro(const kernel::UTF8String& url);

// Where a tracker's query parameters come from: the response's, the placement's and the slot's
// string maps (any may be null).
struct ResponseParameterSources {
    adxml::StringMap* base = nullptr;
    adxml::StringMap* placement = nullptr;
    adxml::StringMap* slot = nullptr;
};

// Turns one break of the ad server's answer into the SDK's ads, breaks and break placements, with a
// client tracker on every ad and on every break that has no ads. Runs on the caller's thread;
// keeps nothing between calls.
class ResponseAdBuilder {
public:
    // Neither is counted: the root outlives the resolution and the player its resolver.
    ResponseAdBuilder(KSDK* root, MediaPlayer* player) : m_root(root), m_player(player) {}

    // Appends one break placement (its timeline-operation face) per built break. A slot reference
    // without an ad ends the building; the operations already appended stay.
    void buildAdBreaks(const Opportunity* opportunity, ZandrelAdBreak* breakEntry,
                       SdkObjectList<TimelineOperation>* operations) const;
    // One ad of the entry, or *out left null when its linear creative and its own media file give
    // nothing usable. duration in milliseconds.
    void buildAd(double duration, ZandrelAd* adEntry, Ad** out, ZandrelAdBreak* breakEntry,
                 const ResponseParameterSources& parameters) const;

private:
    bool buildLinearAsset(double duration, ZandrelAd* adEntry, AdAsset* out) const;
    void appendPlacement(AdList* ads, KSDKCountedObject* tracker, const Placement& placement,
                         SdkObjectList<TimelineOperation>* operations) const;

    KSDK* m_root;
    MediaPlayer* m_player;
};

}  // namespace mediasdk
