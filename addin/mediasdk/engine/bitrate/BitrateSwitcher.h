#pragma once

#include <atomic>
#include <cstdint>

#include "mediasdk/engine/EngineSettings.h"
#include "mediasdk/engine/bitrate/BandwidthMeter.h"
#include "mediasdk/engine/bitrate/StreamProfile.h"

namespace mediasdk {

class MediaEngine;

// The player's bit-rate parameters, copied as a whole.
struct AbrParameters {
    enum Policy : int32_t { kAggressive = 0, kModerate = 1, kConservative = 2, kFixedProfile = 3 };
    int32_t policy = kModerate;
    int32_t fixedIndex = 0;
    int32_t startBitrate = 0;
    int32_t minBitrate = 0;
    int32_t maxBitrate = INT32_MAX;
    int32_t secondMin = 0;  // carried, not read
    int32_t secondMax = INT32_MAX;
    int32_t thirdMin = 0;
    int32_t thirdMax = INT32_MAX;
    int32_t trickMinBitrate = 0;
    int32_t trickMaxBitrate = INT32_MAX;
    int32_t trickMaxBandwidth = INT32_MAX;  // limit on bitrate x |rate|
    int32_t trickMaxRate = 0;               // the highest rate every trick profile may serve
};

// What the streaming source tells the switcher of the stream it started.
struct StreamRecord {
    int32_t generation = 0;
    bool trickList = false;
};

// Picks the profile of the current stream set to load before each segment, for normal and for
// trick play, from the measured bandwidth, the buffer level, the policy and limits, resolution
// caps and failure marks. The streaming source serialises every call under its own mutex.
class BitrateSwitcher {
public:
    static constexpr int32_t kAllExcludedByInclusiveLimit = 3372;
    static constexpr int32_t kAllExcludedByLimit = 3373;
    static constexpr int32_t kSelectNoError = 10;
    static constexpr float kTrickRate = 2.0f;

    // A test clock goes to the meter, which then runs no timer.
    explicit BitrateSwitcher(MediaEngine* engine, MeterClock clock = nullptr);
    virtual ~BitrateSwitcher() = default;

    virtual void reset();
    virtual int32_t chooseInitialProfile(StreamProfile** list, int32_t count, bool trick);
    virtual void setProfileDisabled(uint8_t disabled, int32_t index);
    virtual uint8_t isProfileDisabled(int32_t index);
    virtual void clearSelection();
    virtual void setForcedDecisions(int32_t n) { m_forcedDecisions = n; }
    virtual int32_t trickStep() { return m_trickStep; }
    virtual int32_t currentBandwidth() { return m_meter.bandwidth(); }
    virtual int32_t effectiveBandwidth();
    virtual BandwidthMeter* meter() { return &m_meter; }

    int32_t decide(StreamSet* streams, int32_t bufferMs, bool* changed, bool* second);
    void setRate(float rate);
    void setBufferTarget(int32_t ms);
    void setParameters(const AbrParameters& parameters) { m_parameters = parameters; }
    const AbrParameters& parameters() const { return m_parameters; }
    void setCurrentStream(int64_t startTime, const StreamRecord* stream);
    // One profile down (from the lowest: the highest). Aligned, the new profile takes over at the
    // position the current one is at, the segment that failed included.
    bool switchDown(StreamSet* streams, float rate, bool aligned = false);
    void markFailedFromCurrent();
    bool updateProfileResolution(int64_t time, int32_t width, int32_t height);
    void setHeightLimits(int32_t inclusive, int32_t limit);
    void applyHeightLimits();

    // The player's override value, kept with the flag that it was given.
    void setOverride(int32_t value) {
        m_overrideValue = value;
        m_overrideSet = true;
    }
    bool overrideSet() const { return m_overrideSet; }
    int32_t overrideValue() const { return m_overrideValue; }
    // Where the decisions stand: idle before the first one after a reset, then on the main or
    // the trick list. Read by the player's thread while the worker decides.
    enum State : int32_t { kStateIdle = 0, kStateNormal = 1, kStateTrick = 2 };
    int32_t state() const { return m_state.load(); }
    // The profile the last decision selected, or null; readable from any thread.
    StreamProfile* selectedProfile() const { return m_selected.load(); }

    int32_t currentIndex() const { return m_currentIndex; }
    // The play direction of the last rate set: 1 forward, -1 backward.
    int32_t direction() const { return m_rate < 0.0f ? -1 : 1; }
    // Profiles of the main list as the last decision loaded them (0 before the first one).
    int32_t profileCount() const { return m_profileCount; }
    // Decisions taken since the switcher was made.
    int32_t decisionsTaken() const { return m_decisionsTaken; }
    bool onTrickList() const { return m_onTrickList; }
    int32_t previousIndex() const { return m_previousIndex; }

private:
    bool trickPlay() const;
    float absRate() const;
    double policyFactor() const;
    int32_t maxBufferMs() const;
    StreamProfile* currentProfile() const;
    static int32_t durationMs(StreamProfile* profile);
    bool acceptable(const StreamProfile* profile, bool trick) const;
    int32_t clampIndex(int32_t i, StreamProfile** list, int32_t n, bool trick) const;
    int32_t highestAffordable(double bandwidth, StreamProfile** list, int32_t n, bool trick) const;
    double bufferFactor(int32_t bufferMs) const;
    int32_t nextIndex(StreamSet* streams, int32_t i, StreamProfile** list, int32_t n, int32_t bufferMs,
                      int32_t* pickedBps);
    bool trickStepUpdate(StreamSet* streams, int32_t bufferMs, int32_t picked);
    int32_t loadLists(StreamSet* streams);
    // Marks the profiles above the height limits; 0, or 3372 / 3373 when a list has no video left.
    int32_t markHeights();
    int32_t decideOnce(StreamSet* streams, int32_t bufferMs, bool* changed, int32_t depth);

    int32_t m_lastBufferMs = 0;
    int32_t m_bufferTargetMs = 0;
    int32_t m_switchBufferMs = 0;
    AbrParameters m_parameters;
    BandwidthMeter m_meter;
    int32_t m_decisionsTaken = 0;
    int32_t m_profileCount = 0;
    StreamProfile** m_profiles = nullptr;
    int32_t m_trickCount = 0;
    StreamProfile** m_trickProfiles = nullptr;
    bool m_onTrickList = false;
    int32_t m_currentIndex = 0;
    StreamRecord m_stream;
    int64_t m_streamStart = 0;
    int32_t m_previousIndex = -1;
    int32_t m_previousBandwidth = -1;
    float m_rate = 1.0f;
    int32_t m_forcedDecisions = 0;
    bool m_upSwitchPending = false;
    int32_t m_upCount = 0;
    int32_t m_ratingCount = 0;
    int32_t m_ratings[3] = {};
    int32_t m_trickStep = 1;
    EngineSettings* m_settings;
    bool m_wasTrick = false;
    int32_t m_heightLimitInclusive = -1;
    int32_t m_heightLimit = -1;
    bool m_bufferWasHigh = false;
    std::atomic<int32_t> m_overrideValue{0};
    std::atomic<bool> m_overrideSet{false};
    std::atomic<int32_t> m_state{kStateIdle};
    std::atomic<StreamProfile*> m_selected{nullptr};
};

}  // namespace mediasdk
