#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "mediasdk/demux/DemuxTypes.h"

namespace mediasdk {

// One delivered sample as the receiver copied it.
struct RecordedSample {
    int32_t mediaType;
    int32_t kind;
    int64_t time;
    int64_t duration;
    int32_t flags;
    int32_t audioCodec;
    int32_t videoCodec;
    std::vector<uint8_t> payload;
    // The payload lay inside the sample's buffer and the count handed over was 1.
    bool ownedWhole;
};

// Stands in for the streamer's per-track sink: records every delivery, error and end of output.
// Deliveries may come from a demuxer's own thread; waits are for events, with a bound only as a
// guard against a hang.
class RecordingReceiver : public DemuxReceiver {
public:
    bool link(PinDownstream*) override { return true; }
    void attachUpstream(PinDownstream*) override {}
    void deliver(MediaSample* sample, int32_t flags) override;
    void reportError(int32_t code) override;
    void endOfOutput(int32_t argument) override;

    std::vector<RecordedSample> samples() const;
    // Samples of one media type (0 for all) and, optionally, one kind.
    std::vector<RecordedSample> samplesOf(int32_t mediaType, int32_t kind = -1) const;
    std::vector<int32_t> errors() const;
    int32_t endCount() const;
    // Waits until endOfOutput came; false after the guard time.
    bool waitForEnd(int32_t guardSeconds = 60) const;
    // Waits until at least count samples came; false after the guard time.
    bool waitForSamples(size_t count, int32_t guardSeconds = 60) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<RecordedSample> m_samples;
    std::vector<int32_t> m_errors;
    int32_t m_ends = 0;
};

// A parseHeader completion that records its outcome. A demuxer with a parse thread calls it from
// that thread, possibly after its parse calls already answer: wait for the outcome before reading
// the counts, which also orders the reads after the thread's writes.
class RecordingCompletion : public ParseCompletion {
public:
    void done() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++doneCount;
        m_changed.notify_all();
    }
    void failed(int32_t code) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++failedCount;
        lastCode = code;
        m_changed.notify_all();
    }
    // True once done or failed has been called; false after the guard time.
    bool waitForOutcome(int32_t guardSeconds = 60) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(guardSeconds),
                                  [&] { return doneCount + failedCount > 0; });
    }
    int32_t doneCount = 0;
    int32_t failedCount = 0;
    int32_t lastCode = -1;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// Track preferences with fixed answers that record the tracks reported to them.
class ScriptedTrackPreferences : public TrackPreferences {
public:
    struct Reported {
        int32_t pid;
        std::string language;
        std::string name;
    };
    const char* preferredName(int32_t* length) override {
        *length = int32_t(name.size());
        return name.empty() ? nullptr : name.data();
    }
    const char* preferredLanguage() override { return language.size() == 3 ? language.data() : nullptr; }
    int32_t preferredPid() override { return pid; }
    void reportAudioTrack(int32_t trackPid, const char* trackLanguage, int32_t nameLength,
                          const char* trackName) override {
        reported.push_back({trackPid, trackLanguage ? std::string(trackLanguage, 3) : std::string(),
                            trackName ? std::string(trackName, size_t(nameLength)) : std::string()});
    }
    std::string name;
    std::string language;
    int32_t pid = 0;
    std::vector<Reported> reported;
};

}  // namespace mediasdk
