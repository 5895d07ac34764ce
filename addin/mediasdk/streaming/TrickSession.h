#pragma once

#include <atomic>
#include <cstdint>

#include "mediasdk/engine/MediaTime.h"

namespace mediasdk {

class TrickBurst;
class TrickPlayCompanion;

// One trick play's own state: the speed and origin the player set, whether the worker took the
// start up, the end asked for, whether the trick timeline still waits for its anchor, what the
// last cycles met, and the companion's state from before. It owns the burst that sends the frames.
// The start, the end and the end request are written under the streamer's state lock by the
// player's calls; the speed and the end request are read by the worker without it. The rest is
// the worker's.
class TrickSession {
public:
    TrickSession() = default;
    ~TrickSession();
    TrickSession(const TrickSession&) = delete;
    TrickSession& operator=(const TrickSession&) = delete;

    // 0 in normal play.
    float speed() const { return m_speed.load(); }
    bool running() const { return m_speed.load() != 0.0f; }
    // The trick timeline's origin: the player's start, then the first set's start.
    int64_t position() const { return m_trickPosition; }
    void setPosition(int64_t position) { m_trickPosition = position; }

    // A start from origin at speed, for the worker to take up at its next trick cycle.
    void begin(int64_t origin, float speed) {
        m_trickPosition = origin;
        m_speed = speed;
        m_takenUp = false;
    }
    // Back to normal play.
    void finish() {
        m_trickPosition = kNoTime;
        m_speed = 0.0f;
    }
    bool takenUp() const { return m_takenUp; }
    void takeUp() { m_takenUp = true; }
    // The worker's first trick cycle of a start: the timeline waits for its anchor and the
    // cycles' counts start afresh.
    void startTimeline() {
        m_anchorPending = true;
        m_redownloads = 0;
        m_parseErrorBefore = false;
    }

    void requestEnd(int32_t reason) {
        m_endTrickReason = reason;
        m_endRequested = 1;
    }
    bool endRequested() const { return m_endRequested != 0; }
    void clearEndRequest() { m_endRequested = 0; }
    int32_t endTrickReason() const { return m_endTrickReason; }

    // The first frame sent sets the trick timeline's base.
    bool anchorPending() const { return m_anchorPending; }
    void setAnchorPending(bool pending) { m_anchorPending = pending; }
    // Where the set of the last batch sent starts.
    int64_t lastBatchTime() const { return m_lastBatchTime; }
    void setLastBatchTime(int64_t time) { m_lastBatchTime = time; }

    // A parse error passes once: true when this cycle's is let through, because the cycle before
    // had none.
    bool forgiveParseError(bool parseError) {
        const bool forgiven = parseError && !m_parseErrorBefore;
        m_parseErrorBefore = parseError;
        return forgiven;
    }
    // Counts one more download of a drifting set again; true once there were more than limit in
    // a row.
    bool redownloadOverLimit(int32_t limit) { return ++m_redownloads > limit; }
    void clearRedownloads() { m_redownloads = 0; }

    TrickPlayCompanion* companion() const { return m_trickPlayCompanion; }
    void setCompanion(TrickPlayCompanion* companion) { m_trickPlayCompanion = companion; }
    // Switches the companion off, saving its state first once per trick play (a change of speed
    // must not save the state trick play itself switched off). Calls into the companion.
    void quietCompanion();
    // The companion to give its saved state back to, with that state; null when none was saved.
    // The saving is spent.
    TrickPlayCompanion* takeSavedCompanion(uint8_t* state);

    // The key frames sent and the silence sources; null before the first start.
    TrickBurst* burst() const { return m_burst; }
    void adoptBurst(TrickBurst* burst);
    void destroyBurst();

private:
    std::atomic<float> m_speed{0.0f};
    int64_t m_trickPosition = kNoTime;
    bool m_takenUp = false;
    std::atomic<uint8_t> m_endRequested{0};
    int32_t m_endTrickReason = 1;
    bool m_anchorPending = false;
    int64_t m_lastBatchTime = 0;
    int32_t m_redownloads = 0;
    bool m_parseErrorBefore = false;
    TrickPlayCompanion* m_trickPlayCompanion = nullptr;
    uint8_t m_savedCompanionState = 0;
    bool m_companionSaved = false;
    TrickBurst* m_burst = nullptr;
};

}  // namespace mediasdk
