#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mediasdk/sdk/ReservationSchedule.h"
#include "mediasdk/sdk/Timeline.h"

namespace mediasdk {

class MediaPlayerCore;
class PeriodManager;

// The timeline's edits made in the player's streaming source: its period manager splices the ad
// periods into the content's play order. The source is the core's at each call (a reload makes a
// new one); without one every edit answers 17. As the timeline's observer it announces the
// changes of its breaks to the player's owner, and it arms the reservation schedule's trigger on
// the source.
class StreamerTimelineSource final : public TimelineSource, public TimelineObserver, public ReservationTriggerSource {
public:
    explicit StreamerTimelineSource(MediaPlayerCore* core) : m_core(core) {}

    bool isLive() const override;
    bool isComplete() const override { return !isLive(); }
    std::vector<SourcePeriod> periods() const override;
    int32_t insertByLocalTime(int32_t period, int64_t localTime, int32_t manifest, int32_t userData,
                              int64_t replaceDuration, int32_t* inserted) override;
    int32_t removeByLocalTime(int32_t period, int64_t begin, int64_t end, bool flag) override;
    int32_t removeByVirtualTime(int64_t begin, int64_t end, bool first, bool second) override;
    int32_t setPauseAtPeriodEnd(int32_t period, int32_t userData) override;
    int32_t clearPauseAtPeriodEnd(int32_t period) override;
    void timelineEvent(int32_t type, double time) override;
    void setTriggerPosition(int64_t nanoseconds) override;
    bool streamerPosition(int64_t* milliseconds) override;

private:
    PeriodManager* periodManager() const;
    MediaPlayerCore* m_core;
};

// The item's range the timeline's reservations are checked against: the player's playback range.
class PlaybackRangeItem final : public KSDKCounted<ReservationItem> {
public:
    explicit PlaybackRangeItem(MediaPlayerCore* core) : m_core(core) {}
    bool range(TimeRange* out) override;

private:
    MediaPlayerCore* m_core;
};

// Loads the media of a break's ads into the source before the break is placed: each ad's primary
// asset opened as a manifest of the period manager, once per URL, then the placement goes on.
// Loads run on the thread of the player's event queue (a playlist fetch each).
class AdAssetLoader final : public TimelineAdResolver {
public:
    AdAssetLoader(MediaPlayerCore* core, Timeline* timeline) : m_core(core), m_timeline(timeline) {}

    // 0 when at least one ad's media was loaded (the placement then goes on at once), 7 when none.
    int32_t resolve(AdBreak* adBreak) override;
    int32_t lookup(const Ad* ad, int32_t* manifest, double* durationMs) override;

private:
    PeriodManager* periodManager() const;
    MediaPlayerCore* m_core;
    Timeline* m_timeline;
    // Handles of the loaded manifests by URL; the period manager owns them and lets them go with
    // its load.
    std::map<std::string, int32_t> m_handles;
    PeriodManager* m_loadedInto = nullptr;
};

}  // namespace mediasdk
