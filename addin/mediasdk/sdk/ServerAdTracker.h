#pragma once

#include "mediasdk/kernel/UTF8String.h"

namespace mediasdk {

class Ad;
class AdBreak;
class MetadataInterface;

// What a player core asks of the tracker of server-inserted ads while the stream's ad markers
// play: the break and ad records the markers name, and the moments to report. Called on the
// thread that delivers the stream's timed metadata, and (progress) on the player's event thread;
// an implementation makes that safe. The objects it answers stay valid while it lives.
class ServerAdTracker {
public:
    virtual ~ServerAdTracker() = default;
    // A "#EXT-X-MARKER" cue of the item (its attributes), handed over when the master playlist
    // changed; the tracker keeps its record. False when the cue gives none.
    virtual bool addMarker(const MetadataInterface& cue) = 0;
    // The player's position (ms) when a marker arrived.
    virtual void setMarkerTime(double ms) = 0;
    // The break or ad a marker's id names, or null for one it does not know.
    virtual AdBreak* adBreakFor(const kernel::UTF8String& id) = 0;
    virtual Ad* adFor(const kernel::UTF8String& id) = 0;
    virtual void adBreakStarted(AdBreak* adBreak) = 0;
    virtual void adStarted(AdBreak* adBreak, Ad* ad) = 0;
    virtual void adCompleted(AdBreak* adBreak, Ad* ad) = 0;
    virtual void adBreakCompleted(AdBreak* adBreak) = 0;
    // How far into the ad playback is, in percent (quartile tracking).
    virtual void adProgress(Ad* ad, double percent) = 0;
};

}  // namespace mediasdk
