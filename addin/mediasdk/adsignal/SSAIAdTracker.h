#pragma once

#include <mutex>

#include "mediasdk/adsignal/VastParser.h"
#include "mediasdk/sdk/ServerAdTracker.h"

namespace mediasdk {

// The player's tracker of server-stitched ads: the marker cues' records of a VastParser, behind
// the face the player core calls. The core calls it from the thread that delivers the stream's
// timed metadata and (progress) from its event thread, so every call takes the tracker's lock;
// the lock is held only inside the parser, which calls out to nothing but its own worker's queue.
class SSAIAdTracker final : public ServerAdTracker {
public:
    SSAIAdTracker() = default;
    SSAIAdTracker(const SSAIAdTracker&) = delete;
    SSAIAdTracker& operator=(const SSAIAdTracker&) = delete;

    // A "#EXT-X-MARKER" cue of the item (TYPE, ID, DURATION, DATA): its record is kept. False
    // when the cue gives none.
    bool addMarker(const MetadataInterface& cue) override;
    // The player's session, so beacons travel through it.
    void setNetworkOwner(SessionOwner* owner);

    void setMarkerTime(double ms) override;
    AdBreak* adBreakFor(const kernel::UTF8String& id) override;
    Ad* adFor(const kernel::UTF8String& id) override;
    void adBreakStarted(AdBreak* adBreak) override;
    void adStarted(AdBreak* adBreak, Ad* ad) override;
    void adCompleted(AdBreak* adBreak, Ad* ad) override;
    void adBreakCompleted(AdBreak* adBreak) override;
    void adProgress(Ad* ad, double percent) override;

private:
    // The record that holds the break or the ad; null when none does.
    SSAIMarker* recordOfLocked(const AdBreak* adBreak, const Ad* ad) const;

    mutable std::mutex m_lock;
    VastParser m_parser;
    // The records in the order the cues came (the parser owns them).
    std::vector<SSAIMarker*> m_records;
};

}  // namespace mediasdk
