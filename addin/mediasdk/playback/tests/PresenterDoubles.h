#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "mediasdk/demux/DemuxTypes.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/playback/Presenter.h"

using namespace mediasdk;

// A source that records what the presenter asks of it and answers as scripted.
class ScriptedSource : public PresenterSource {
public:
    bool setSink(StreamerSink*) override { return true; }
    void setPlayMode(int32_t mode) override { record("playMode:" + std::to_string(mode)); }
    void setSpeedFactor(float) override {}
    void setBufferTime(int32_t ms) override { record("bufferTime:" + std::to_string(ms)); }
    int64_t getLiveStartPosition() override { return liveStart; }
    void resumeAfterEnd() override { record("resumeAfterEnd"); }
    int32_t getCapabilities() override { return -1; }
    int32_t getStreamFormat(demux::StreamFormat*) override { return 0; }
    void pauseThread() override { record("pauseThread"); }
    void resumeThread() override { record("resumeThread"); }
    const RequestHeaders* getRequestHeaders() override { return nullptr; }
    int32_t seekToTime(int64_t position, uint8_t keyFrame) override {
        record("seekToTime:" + std::to_string(position / 1000000) + (keyFrame ? ",key" : ""));
        return seekAnswer;
    }
    int32_t seek(int32_t period, int64_t position) override {
        record("seek:" + std::to_string(period) + "," + std::to_string(position / 1000000));
        return seekAnswer;
    }
    bool canPlayAtRate(float) override { return canPlay; }
    int32_t startTrickPlay(int64_t, float rate) override {
        record("startTrickPlay:" + std::to_string(int(rate)));
        return trickAnswer;
    }
    int64_t endTrickPlay(int32_t reason, bool) override {
        record("endTrickPlay:" + std::to_string(reason));
        return 0;
    }
    void seekToClamped(int32_t code, int64_t time) override {
        record("seekToClamped:" + std::to_string(code) + "," + std::to_string(time / 1000000));
    }

    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> hold(lock);
        return log;
    }
    bool called(const std::string& call) {
        std::lock_guard<std::mutex> hold(lock);
        for (const std::string& c : log)
            if (c == call) return true;
        return false;
    }
    int count(const std::string& call) {
        std::lock_guard<std::mutex> hold(lock);
        int n = 0;
        for (const std::string& c : log) n += c == call;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> hold(lock);
        log.clear();
    }
    // Waits (bounded, so that a missing call fails the test) until call was made.
    bool waitFor(const std::string& call) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(60), [&] {
            for (const std::string& c : log)
                if (c == call) return true;
            return false;
        });
    }

    int64_t liveStart = 0;
    int32_t seekAnswer = 1;
    bool canPlay = true;
    int32_t trickAnswer = 0;

private:
    void record(std::string call) {
        {
            std::lock_guard<std::mutex> hold(lock);
            log.push_back(std::move(call));
        }
        changed.notify_all();
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> log;
};

// Records the listener calls as short texts; waitFor blocks until one arrives (bounded so that a
// missing event fails the test instead of hanging it).
class RecordingListener : public PresenterListener {
public:
    void onBufferState(int32_t state) override { record("buffer:" + std::to_string(state)); }
    void onPlayState(int32_t event) override { record("play:" + std::to_string(event)); }
    void onNotification(int32_t code, bool fatal) override {
        record("notify:" + std::to_string(code) + (fatal ? ",fatal" : ""));
    }
    void onDecoderKinds(bool, bool, bool) override { record("kinds"); }
    void onDimensions(int32_t width, int32_t height) override {
        record("dimensions:" + std::to_string(width) + "x" + std::to_string(height));
    }
    void onSeekCompleted(bool wasStep, int32_t) override { record(wasStep ? "stepDone" : "seekDone"); }
    void onTrickPlayEnded(int32_t code, int64_t) override { record("trickEnded:" + std::to_string(code)); }
    void onTimedData(MediaSample* sample, const int64_t*) override { record("timed:" + std::to_string(sample->kind)); }
    void onPosition(int64_t position) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            lastPosition = position;
            ++positions;
        }
        changed.notify_all();
    }
    void onProfileSwitch(int64_t, int32_t, const uint8_t*, int32_t, const char* detail, int64_t) override {
        record(std::string("profile:") + detail);
    }
    void onMetadata(CountedObject*, const int64_t*) override { record("metadata"); }
    void onSwitchValue(int64_t) override { record("switchValue"); }

    std::vector<std::string> events() {
        std::lock_guard<std::mutex> hold(lock);
        return log;
    }
    int count(const std::string& event) {
        std::lock_guard<std::mutex> hold(lock);
        int n = 0;
        for (const std::string& e : log) n += e == event;
        return n;
    }
    // Waits until event has been seen n times in all.
    bool waitFor(const std::string& event, int n = 1, std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, limit, [&] {
            int seen = 0;
            for (const std::string& e : log) seen += e == event;
            return seen >= n;
        });
    }
    bool waitForPosition(int64_t atLeast, std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, limit, [&] { return positions > 0 && lastPosition >= atLeast; });
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> log;
    int64_t lastPosition = 0;
    int positions = 0;

private:
    void record(std::string event) {
        {
            std::lock_guard<std::mutex> hold(lock);
            log.push_back(std::move(event));
        }
        changed.notify_all();
    }
};

// The source-side stream format as the streamer passes it.
inline demux::StreamFormat streamFormat(int32_t videoCodec, int32_t audioCodec, int32_t width = 0, int32_t height = 0) {
    demux::StreamFormat format;
    format.videoCodec = videoCodec;
    format.audioCodec = audioCodec;
    format.width = width;
    format.height = height;
    return format;
}

// The embedding runtime's log as the kernel's host hook: installed while it lives, it keeps the
// lines and answers fixed figures.
class RecordingKernelHost : public kernel::IKernelHost {
public:
    static constexpr float kMemoryFigure = 1000.0f;
    RecordingKernelHost() { kernel::getKernel()->setHostHook(this); }
    ~RecordingKernelHost() override { kernel::getKernel()->setHostHook(nullptr); }
    void log(const char* format, ...) override {
        char line[1024];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(line, sizeof line, format, arguments);
        va_end(arguments);
        {
            std::lock_guard<std::mutex> hold(lock);
            m_lines.emplace_back(line);
        }
        m_changed.notify_all();
    }
    float memoryFigure() override { return kMemoryFigure; }
    float processorTimeFigure() override { return 0.0f; }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> hold(lock);
        return m_lines;
    }
    // The lines that begin with prefix.
    std::vector<std::string> linesStarting(const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& l : lines())
            if (l.rfind(prefix, 0) == 0) found.push_back(l);
        return found;
    }
    // The presenter hands its lines over with its notices, which another thread may deliver.
    bool waitForLineStarting(const std::string& prefix, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(lock);
        return m_changed.wait_for(hold, limit, [&] {
            for (const std::string& l : m_lines)
                if (l.rfind(prefix, 0) == 0) return true;
            return false;
        });
    }

private:
    std::mutex lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};
