#pragma once
// What the player's tests share: a player on a fake clock that records what it asks of the
// platform, generated movies, and a page heap with a collector for the player.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/URLRequest.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzWriter.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/PlayerTelemetry.h"

// A telemetry session that writes down its metrics and spans by name.
class RecordingTelemetry : public zvm::PlayerTelemetry {
public:
    RecordingTelemetry() { active = true; }
    uint64_t GetTime() override { return ++clock; }
    void WriteStringMetric(const char* name, const char* text) override {
        metrics.emplace_back(std::string(name) + "=" + text);
    }
    // Numbers are written down with their type: "name=i:value" and "name=u:value".
    void WriteIntMetric(const char* name, int32_t value) override {
        metrics.emplace_back(std::string(name) + "=i:" + std::to_string(value));
    }
    void WriteUintMetric(const char* name, uint32_t value) override {
        metrics.emplace_back(std::string(name) + "=u:" + std::to_string(value));
    }
    void WriteSpan(const char* name, uint64_t, bool) override { spans.emplace_back(name); }
    void WriteMark(const char* name) override { spans.emplace_back(name); }
    int32_t Count(const std::string& prefix) const {
        int32_t n = 0;
        for (const std::string& m : metrics) n += m.rfind(prefix, 0) == 0 ? 1 : 0;
        for (const std::string& m : spans) n += m == prefix ? 1 : 0;
        return n;
    }
    uint64_t clock = 0;
    std::vector<std::string> metrics;
    std::vector<std::string> spans;
};

// A player whose clock the test moves and whose platform hooks record what the tick asked.
class ClockPlayer : public CorePlayer {
public:
    ClockPlayer(zvm::GC* gc, CorePlayer* owner = nullptr) : CorePlayer(nullptr, gc, owner) {}
    int32_t GetTime() override { return now; }
    bool HandleFSCommand(const char* command, const char*, int32_t) override {
        commands.emplace_back(command);
        return false;
    }
    void DoActions(int32_t) override { events.emplace_back("actions"); }
    void RunFrameScripts() override {
        events.emplace_back("frame");
        if (abortInFrame) SetPlayerAbortStatus(true);
    }
    void GetURL(URLRequest* request, int32_t, int32_t, SecurityContext*) override {
        events.emplace_back("get " + request->url);
    }
    void UpdatePlatformWindow(int32_t) override { ++windowUpdates; }
    bool SetCursor(int32_t kind) override {
        cursors.push_back(kind);
        return true;
    }
    void UpdateScreen(DisplayList*) override { ++repaints; }
    void DeleteSelf() override {
        if (deleted != nullptr) *deleted = true;
        delete this;
    }

    int32_t now = 1000;
    bool abortInFrame = false;
    bool* deleted = nullptr;
    int32_t windowUpdates = 0;
    int32_t repaints = 0;
    // The cursor kinds the platform was asked for, in order.
    std::vector<int32_t> cursors;
    std::vector<std::string> commands;
    std::vector<std::string> events;
};

// frames ShowFrames at the rate (8.8 fixed frames per second).
inline std::vector<uint8_t> MakeMovie(int32_t frames, uint16_t rate88, uint8_t version = 8) {
    SRECT stage{0, 550 * 20, 0, 400 * 20};
    DwzWriter writer(version, stage, rate88);
    for (int32_t i = 0; i < frames; ++i) writer.ShowFrame();
    return writer.Finish(false);
}

inline void LoadAndStart(CorePlayer* player, const std::vector<uint8_t>& bytes) {
    ScriptPlayer* movie = player->RootMovie();
    ASSERT_NE(movie, nullptr);
    movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
    movie->FinishData();
    movie->SetDataComplete(true, movie->Version());
    player->timelineStarted = true;
    player->OnMovieStart();
}

// An empty folder under root named after the running test, for what the test writes.
inline std::filesystem::path FreshTestFolder(const char* root) {
    std::filesystem::path folder =
        std::filesystem::path(root) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (zvm::GCHeap::instance() == nullptr) {
            zvm::GCHeap::init(zvm::GCHeapConfig());
            m_ownsHeap = true;
        }
        m_gc = std::make_unique<zvm::GC>(zvm::GCHeap::instance(), zvm::GCConfig());
    }
    void TearDown() override {
        m_gc.reset();
        if (m_ownsHeap) zvm::GCHeap::destroy();
    }
    zvm::GC* gc() { return m_gc.get(); }

private:
    bool m_ownsHeap = false;
    std::unique_ptr<zvm::GC> m_gc;
};
