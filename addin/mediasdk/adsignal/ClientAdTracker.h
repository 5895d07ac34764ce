#pragma once

#include <cstdint>
#include <set>

#include "mediasdk/ads/AdXml.h"
#include "mediasdk/ads/ZandrelAdElement.h"
#include "mediasdk/sdk/ContentTracker.h"

namespace mediasdk {

class MediaPlayer;

// Where one tracker's beacons and parameters come from: the tracking groups of the ad's linear
// creative, of its click-through, of the ad and of its break (any may be null), and the string
// maps of response-, placement- and slot-level parameters.
struct ClientAdTrackingSources {
    TrackingBeaconTable* creative = nullptr;
    TrackingBeaconTable* creativeClick = nullptr;
    TrackingBeaconTable* ad = nullptr;
    TrackingBeaconTable* adBreak = nullptr;
    adxml::StringMap* baseParameters = nullptr;
    adxml::StringMap* breakParameters = nullptr;
    adxml::StringMap* adParameters = nullptr;
};

// The tracker of a client-inserted ad or of an ad break without ads: each call of the player
// fires the matching beacons of the ad model on the tracking worker, with query parameters and
// the "ASSETURI" and "CONTENTPLAYHEAD" macros. Called on the player's thread.
class ClientAdTracker final : public KSDKCounted<KSDKWithUserData<ContentTracker>> {
public:
    static constexpr int32_t kClassId = 1041;

    // Takes a reference to every source given; the player is not counted.
    ClientAdTracker(const ClientAdTrackingSources& sources, MediaPlayer* player, uint32_t breakTime);
    ~ClientAdTracker() override;
    ClientAdTracker(const ClientAdTracker&) = delete;
    ClientAdTracker& operator=(const ClientAdTracker&) = delete;

    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdContentTracker || id == kClassId);
    }
    int32_t interfaceId() const override { return kIdContentTracker; }
    void onAdStart(Ad* ad) override;
    void onAdComplete(Ad* ad) override;
    void onAdProgress(Ad* ad, float percent) override;
    void onAdClick(Ad* ad) override;
    void onAdBreakStart(AdBreak* adBreak) override;
    void onAdBreakComplete(AdBreak* adBreak) override;
    void onAdError(Ad* ad) override;

    // h:m:s.000 of a position in milliseconds, without leading zeros (65 s is 0:1:5.000).
    static kernel::UTF8String playheadText(uint32_t milliseconds);

private:
    using Map = adxml::StringMap;
    static void fire(const TrackingBeaconTable* groups, int32_t kind, const Map* parameters, MetadataInterface* macros);
    // The response-level parameters, then the slot's and the placement's as asked, into map.
    SdkRef<Map> buildParameters(SdkRef<Map> map, bool includeAd, bool includeBreak) const;
    void updateMacros(Ad* ad);
    // The progress beacons whose offset (seconds, or percent) the ad has reached, each once.
    void fireReachedProgress(const Ad* ad, float percent);
    uint32_t contentPlayhead() const;

    ClientAdTrackingSources m_sources;
    MediaPlayer* m_player;
    uint32_t m_breakTime;
    Metadata* m_macroContext = nullptr;
    bool m_reached25 = false, m_reached50 = false, m_reached75 = false;
    // The progress beacons sent for the ad playing (records of the creative's groups); a start clears it.
    std::set<const TrackingUrlRecord*> m_progressSent;
};

}  // namespace mediasdk
