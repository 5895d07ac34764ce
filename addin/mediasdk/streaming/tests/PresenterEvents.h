#pragma once
// What the presenter tells its listeners in the end-to-end tests, kept in order so a test can
// wait for an event instead of guessing how long it takes.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "mediasdk/engine/PresenterLinks.h"

using namespace mediasdk;

constexpr auto kEventLimit = std::chrono::seconds(120);  // only bounds a failing run

// The presenter's play-state and buffer events, waited for by the test.
class PlayEvents : public PresenterListener {
public:
    void onBufferState(int32_t state) override { note("buffer:" + std::to_string(state)); }
    void onPlayState(int32_t event) override { note("play:" + std::to_string(event)); }
    void onNotification(int32_t code, bool fatal) override {
        note("notification:" + std::to_string(code) + (fatal ? ",fatal" : ""));
    }
    void onDecoderKinds(bool, bool, bool) override {}
    void onDimensions(int32_t, int32_t) override {}
    void onSeekCompleted(bool, int32_t) override { note("seekCompleted"); }
    void onTrickPlayEnded(int32_t code, int64_t position) override {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_trickEnds.push_back({code, position});
        }
        note("trickEnded");
    }
    void onTimedData(MediaSample*, const int64_t*) override {}
    void onPosition(int64_t) override {}
    void onProfileSwitch(int64_t, int32_t reset, const uint8_t* profile, int32_t, const char* detail,
                         int64_t) override {
        int32_t bitrate = 0;
        if (profile != nullptr) std::memcpy(&bitrate, profile, sizeof bitrate);
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_switches.push_back({reset, bitrate, detail != nullptr ? detail : ""});
        }
        note("profile:" + std::to_string(bitrate));
    }
    void onMetadata(CountedObject*, const int64_t*) override {}
    void onSwitchValue(int64_t) override {}

    bool waitFor(const std::string& event, int count = 1) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, kEventLimit, [&] { return countLocked(event) >= count; });
    }
    int count(const std::string& event) {
        std::lock_guard<std::mutex> hold(m_lock);
        return countLocked(event);
    }
    struct Switch {
        int32_t reset;
        int32_t bitrate;
        std::string detail;
    };
    struct TrickEnd {
        int32_t code;
        int64_t position;
    };
    std::vector<TrickEnd> trickEnds() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_trickEnds;
    }
    std::vector<Switch> switches() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_switches;
    }
    std::string all() {
        std::lock_guard<std::mutex> hold(m_lock);
        std::string text;
        for (const std::string& e : m_log) text += e + " ";
        return text;
    }

private:
    void note(const std::string& event) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_log.push_back(event);
        }
        m_changed.notify_all();
    }
    int countLocked(const std::string& event) const {
        int n = 0;
        for (const std::string& e : m_log) n += e == event;
        return n;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_log;
    std::vector<Switch> m_switches;
    std::vector<TrickEnd> m_trickEnds;
};
