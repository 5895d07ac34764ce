#pragma once

// Scripted neighbours of the streaming source: a period manager (type 42) and a manifest parser
// (type 28) whose answers the tests set, a recording listener and a recording sink.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/bitrate/StreamProfile.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/playback/PeriodManager.h"
#include "mediasdk/playback/StreamLinks.h"
#include "mediasdk/streaming/StreamerListener.h"

using namespace mediasdk;

// What the scripted period manager answers; shared by every instance the engine makes.
struct PeriodScript {
    std::mutex mutex;
    std::deque<int32_t> openResults;  // one per openMainManifest, the last one repeats
    std::string content;
    bool live = false;
    // Read without the lock so that a test's own queries never order it after the worker.
    std::atomic<int64_t> liveStart{0};
    int64_t placedAt = 0;  // where placeInPeriod lands when live (ignored when below the request)
    int32_t targetMs = 6000;
    std::atomic<int64_t> endTime{0};
    std::deque<int32_t> refreshResults;
    std::deque<bool> refreshUpdated;
    int32_t applyResult = 0;
    std::vector<std::string> openedUrls;
    std::atomic<int32_t> refreshes{0};  // a test may count the worker's refreshes without the lock
    int32_t managersMade = 0;
    int32_t batchResult = 0;        // what the load's first plan answers
    int32_t cycleBatchResult = 54;  // what the download cycles' plans answer: a live hold
    int32_t selectResult = 0;       // what a period selection answers, and whether it restarts
    bool selectRestart = false;
    int32_t periodAt = 3;  // the period index that holds any time
    // The profiles the switcher chooses among (none by default), the current period's end and
    // the download position (INT64_MIN: where the last placement put it).
    std::atomic<StreamSet*> streams{nullptr};
    std::atomic<int64_t> periodEnd{INT64_MAX};
    std::atomic<int64_t> downloadAt{INT64_MIN};
    // The profile in use, the current period's index and the previous period's pause answer.
    std::atomic<StreamProfile*> profile{nullptr};
    std::atomic<int32_t> periodIndex{3};
    std::atomic<uint8_t> previousPause{0};
    std::atomic<int64_t> previousValue{0};
    // What the timeline edits answer, how far a successful one moves the end, and the range
    // edits' two flags.
    std::atomic<int32_t> editResult{0};
    std::atomic<int64_t> editShift{0};
    std::atomic<bool> editRemovesCurrent{false};
    std::atomic<bool> editDropsInFlight{false};
    std::atomic<int32_t> edits{0};

    void reset() {
        std::lock_guard<std::mutex> lock(mutex);
        openResults = {0};
        content.clear();
        live = false;
        liveStart = placedAt = 0;
        targetMs = 6000;
        endTime = 0;
        refreshResults.clear();
        refreshUpdated.clear();
        openedUrls.clear();
        refreshes = 0;
        managersMade = 0;
        batchResult = applyResult = 0;
        cycleBatchResult = 54;
        selectResult = 0;
        selectRestart = false;
        periodAt = 3;
        streams = nullptr;
        periodEnd = INT64_MAX;
        downloadAt = INT64_MIN;
        profile = nullptr;
        periodIndex = 3;
        previousPause = 0;
        previousValue = 0;
        editResult = 0;
        editShift = 0;
        editRemovesCurrent = editDropsInFlight = false;
        edits = 0;
    }
};

PeriodScript& periodScript();

class ScriptedDocument : public ManifestDocument {
public:
    explicit ScriptedDocument(std::string url) : url(std::move(url)) {}
    int32_t fetch(BitrateSwitcher*, int32_t, int32_t, void*, int64_t) override { return 0; }
    std::string url;
};

class ScriptedParser : public MediaComponent, public ManifestDocumentOpener {
public:
    ManifestDocument* openDocument(int32_t, const std::string& url, PeriodManager*, const RequestHeaders*,
                                   const SubscribedTagConfig*, uint8_t) override {
        PeriodScript& s = periodScript();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.openedUrls.push_back(url);
        return new ScriptedDocument(url);
    }
};

class ScriptedPeriodManager : public PeriodManager {
public:
    void initialise(StreamerListener*, void*, NetworkChangeMonitor*, const RequestHeaders*, BitrateSwitcher*) override {
    }
    void setTrickPlayCompanion(void*) override {}
    void setLiveStartOption(int32_t) override {}
    void resetLoadState() override {}
    int32_t openMainManifest(ManifestDocument*, int32_t, int64_t, std::string* content) override {
        PeriodScript& s = periodScript();
        std::lock_guard<std::mutex> lock(s.mutex);
        const int32_t r = s.openResults.front();
        if (s.openResults.size() > 1) s.openResults.pop_front();
        *content = s.content;
        return r;
    }
    bool isLive() override { return script(&PeriodScript::live); }
    int64_t start() override { return 0; }
    int64_t end() override { return periodScript().endTime.load(); }
    int32_t targetDurationMs() override { return script(&PeriodScript::targetMs); }
    int64_t liveStartPosition(int32_t) override { return periodScript().liveStart.load(std::memory_order_relaxed); }
    int64_t downloadPosition(bool) override {
        const int64_t scripted = periodScript().downloadAt.load();
        return scripted != INT64_MIN ? scripted : m_position;
    }
    StreamSet* streamSet() override { return periodScript().streams.load(); }
    int64_t currentPeriodEnd() override { return periodScript().periodEnd.load(); }
    int32_t placeInPeriod(int32_t, int64_t time, int64_t* actual) override {
        const int64_t placed = script(&PeriodScript::placedAt);
        m_position = isLive() && placed > time ? placed : time;
        *actual = m_position;
        return 0;
    }
    int32_t refreshLive(bool* updated) override {
        PeriodScript& s = periodScript();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.refreshes.fetch_add(1, std::memory_order_relaxed);
        int32_t r = 0;
        if (!s.refreshResults.empty()) {
            r = s.refreshResults.front();
            s.refreshResults.pop_front();
        }
        *updated = false;
        if (!s.refreshUpdated.empty()) {
            *updated = s.refreshUpdated.front();
            s.refreshUpdated.pop_front();
        }
        return r;
    }
    int32_t applyMainManifestUpdate(ManifestDocument*, bool) override { return script(&PeriodScript::applyResult); }
    int32_t nextSegmentBatch(SegmentBatch*, int32_t) override {
        return m_plans++ == 0 ? script(&PeriodScript::batchResult) : script(&PeriodScript::cycleBatchResult);
    }
    int32_t currentPeriodIndex() override { return periodScript().periodIndex.load(); }
    StreamProfile* currentProfile() override { return periodScript().profile.load(); }
    uint8_t previousPeriodPause(int64_t* value) override {
        *value = periodScript().previousValue.load();
        return periodScript().previousPause.load();
    }
    int32_t selectForPeriod(int32_t, int32_t, int32_t, int32_t, bool* restart) override {
        *restart = script(&PeriodScript::selectRestart);
        return script(&PeriodScript::selectResult);
    }
    int32_t periodIndexAt(int64_t) override { return script(&PeriodScript::periodAt); }
    int32_t insertAtTime(int64_t, ManifestDocument*) override { return edit(nullptr, nullptr); }
    int32_t insertInPeriod(int32_t, int64_t, ManifestDocument*) override { return edit(nullptr, nullptr); }
    int32_t replaceRange(int64_t, int64_t, ManifestDocument*, bool* removed, bool* drop) override {
        return edit(removed, drop);
    }
    int32_t replaceRangeInPeriod(int32_t, int64_t, int64_t, ManifestDocument*, bool* removed, bool* drop) override {
        return edit(removed, drop);
    }
    int64_t presentationTime(int32_t period, int64_t time) override { return int64_t(period) * 1000000000 + time; }
    std::string errorDetail() override { return "profile::=0"; }
    int32_t revalidate(BitrateSwitcher*) override { return 0; }
    void cancel() override {}

private:
    int32_t edit(bool* removed, bool* drop) {
        PeriodScript& s = periodScript();
        ++s.edits;
        if (removed != nullptr) *removed = s.editRemovesCurrent;
        if (drop != nullptr) *drop = s.editDropsInFlight;
        const int32_t r = s.editResult;
        if (r == 0) s.endTime += s.editShift.load();
        return r;
    }
    template <typename T>
    T script(T PeriodScript::*field) {
        PeriodScript& s = periodScript();
        std::lock_guard<std::mutex> lock(s.mutex);
        return s.*field;
    }
    int64_t m_position = 0;
    int32_t m_plans = 0;
};

// Registers the scripted components for types 28 and 42 (and the streamer for 23).
void installStreamerDoubles();

// What a streamer plays from nginx with: the streamer, the HTTP source, the demuxers and the
// period stand-ins, registered with the engine, whose reference it returns. Null, registering
// nothing, when ffmpeg (which writes the presentations) is not installed.
MediaEngine* installStreamerNginxComponents();

// Records the spans the streamer opens.
class RecordingTracer : public TraceSink {
public:
    void* beginSpan(const char* name, const std::string& detail, int64_t) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        spans.emplace_back(name, detail);
        return nullptr;
    }
    void endSpan(void*, int64_t) override {}
    std::vector<std::pair<std::string, std::string>> named(const std::string& name) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& s : spans)
            if (s.first == name) out.push_back(s);
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> spans;
};

struct StatusEvent {
    int32_t code;
    std::string detail;
    bool hasDetail;
    uint8_t fatal;
};

class RecordingListener : public StreamerListener {
public:
    void onLoaded(int32_t code, const std::string& detail) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        loaded.emplace_back(code, detail);
        m_changed.notify_all();
    }
    void onDownloadComplete(const std::string& detail) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        downloads.push_back(detail);
        m_changed.notify_all();
    }
    // Waits until n segment downloads have been reported.
    void awaitDownloads(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return downloads.size() >= n; });
    }
    std::vector<std::string> downloadsCopy() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return downloads;
    }
    void onSignal(int32_t) override {}
    void onPeriodNotice1(int32_t, int64_t, int32_t, int64_t) override {}
    void onPeriodNotice2(int64_t) override {}
    void onStatus(int32_t code, const std::string* detail, uint8_t fatal) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        status.push_back({code, detail ? *detail : std::string(), detail != nullptr, fatal});
        m_changed.notify_all();
    }
    void onPeriodNotice3(int64_t, int32_t, int64_t) override {}
    void onDownloadError(int32_t, int32_t, const std::string&, int64_t) override {}
    void onPeriodNotice4(int64_t, int64_t) override {}
    // The values of the last profile announced (a copy: the record is the period manager's).
    struct ProfileValues {
        int32_t bandwidth = 0;
        float scale = 0;
        int32_t generation = 0;
    };
    void onProfileChanged(const StreamProfile* profile) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        lastProfile = profile != nullptr ? ProfileValues{profile->bandwidth, profile->scale, profile->generation}
                                         : ProfileValues{};
    }
    ProfileValues lastProfileCopy() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return lastProfile;
    }

    // Waits until onLoaded has been heard n times.
    void awaitLoaded(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return loaded.size() >= n; });
    }
    // Waits until onStatus has been heard n times.
    void awaitStatus(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return status.size() >= n; });
    }
    std::vector<std::pair<int32_t, std::string>> loadedCopy() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return loaded;
    }
    std::vector<StatusEvent> statusCopy() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return status;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<int32_t, std::string>> loaded;
    ProfileValues lastProfile;
    std::vector<StatusEvent> status;
    std::vector<std::string> downloads;
};

class RecordingSink : public StreamerSink {
public:
    void deliver(MediaSample* sample, int32_t, int64_t) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (sample == nullptr) {
            ++batchEnds;
        } else {
            kinds.push_back(sample->kind);
            samples.push_back({sample->mediaType, sample->kind, sample->time, sample->size, {}, {}});
            samples.back().duration = sample->duration;
            // A caption sample's text follows its 8-byte duration.
            if (sample->kind == kSampleCaption && sample->data != nullptr && sample->size > 8)
                samples.back().caption.assign(reinterpret_cast<const char*>(sample->data) + 8,
                                              size_t(sample->size - 8));
            if (sample->kind == kProfileMarkerKind && sample->data != nullptr)
                samples.back().payload.assign(sample->data, sample->data + sample->size);
            sample->release();
        }
        m_changed.notify_all();
    }
    struct Delivered {
        int32_t mediaType;
        int32_t kind;
        int64_t time;
        int32_t size;
        std::string caption;           // identifier, settings and text of a caption sample
        std::vector<uint8_t> payload;  // the bytes of a profile marker
        int64_t duration = 0;
    };
    static constexpr int32_t kProfileMarkerKind = 17;
    std::vector<Delivered> samplesCopy() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return samples;
    }
    void setSource(PresenterSource* s) override { source = s; }
    void reportError(int32_t) override {}
    void seekStarted(int64_t position, int32_t mode) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        seeks.push_back({position, samples.size(), mode});
        m_changed.notify_all();
    }
    struct SeekStart {
        int64_t position;
        size_t samplesBefore;  // how many samples had come before it
        int32_t mode;
    };
    void awaitSeeks(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return seeks.size() >= n; });
    }
    std::vector<SeekStart> seeksCopy() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return seeks;
    }
    // Waits until n batches have ended (each send ends with a null delivery).
    void awaitBatchEnds(int32_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return batchEnds >= n; });
    }
    // Waits until n samples have been delivered.
    void awaitSamples(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return samples.size() >= n; });
    }
    void endOfOutput(int32_t code) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        endCodes.push_back(code);
        m_changed.notify_all();
    }
    void restart() override {}
    void setStartTime(int64_t time) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        startTimes.push_back(time);
    }
    void extendTimeline(int64_t time) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        extensions.push_back(time);
        m_changed.notify_all();
    }
    std::vector<int64_t> extensionsCopy() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return extensions;
    }
    // Waits until n timeline extensions have come.
    void awaitExtensions(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return extensions.size() >= n; });
    }
    void setTimeBase(int64_t) override {}
    int64_t currentTime() override { return now.load(); }
    std::atomic<int64_t> now{0};  // what the sink says it is playing
    int32_t bufferTimeMs() override { return 30000; }
    int32_t bufferedMs() override { return 0; }
    void holdStarted() override {}
    void setStreamFormat(const demux::StreamFormat&) override {}
    void setState(int32_t state) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        states.push_back(state);
    }
    std::vector<int32_t> statesCopy() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return states;
    }

    void awaitEnd() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return !endCodes.empty(); });
    }
    // Waits until the sink has heard n ends of output.
    void awaitEnds(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return endCodes.size() >= n; });
    }
    // Waits until the sink has heard an end of output with code.
    void awaitEndCode(int32_t code) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return std::find(endCodes.begin(), endCodes.end(), code) != endCodes.end(); });
    }
    // awaitEnd with a guard against a hang: false when no end came within it.
    bool awaitEndFor(std::chrono::milliseconds guard) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, guard, [&] { return !endCodes.empty(); });
    }
    std::vector<int64_t> startTimesCopy() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return startTimes;
    }
    std::vector<int32_t> endCodesCopy() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return endCodes;
    }
    std::vector<int32_t> kindsCopy() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return kinds;
    }

    PresenterSource* source = nullptr;

private:
    std::mutex m_mutex;
    std::vector<int32_t> states;
    std::condition_variable m_changed;
    std::vector<int32_t> kinds;
    std::vector<Delivered> samples;
    std::vector<SeekStart> seeks;
    int32_t batchEnds = 0;
    std::vector<int32_t> endCodes;
    std::vector<int64_t> startTimes;
    std::vector<int64_t> extensions;
};
