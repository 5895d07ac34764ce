#pragma once
// A movie played headless by a player with its script host, on a clock the test moves: the
// collector, the player and the host made and loaded, and taken down in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/Canvas.h"
#include "core/SRECT.h"
#include "core/Security/SecurityContext.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/host/PlayerZvmCore.h"

// A file's bytes (none when it cannot be read).
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class HeadlessMovie {
public:
    // A player on a clock the test moves.
    class Player final : public CorePlayer {
    public:
        explicit Player(zvm::GC* gc) : CorePlayer(nullptr, gc, nullptr) {}
        int32_t GetTime() override { return now; }
        int32_t now = 1000;
    };

    // The movie's stage is width x height pixels; content: the script's security context (null:
    // the default one). loaded() tells whether the host started and the movie took its bytes.
    HeadlessMovie(const std::vector<uint8_t>& bytes, int32_t width, int32_t height,
                  SecurityContext* content = nullptr) {
        zvm::GCHeapConfig heapConfig;
        heapConfig.initialSize = 0;
        zvm::GCHeap::init(heapConfig);
        m_gc = std::make_unique<zvm::GC>(zvm::GCHeap::instance(), zvm::GCConfig{});
        m_scope = std::make_unique<zvm::GCThreadScope>(m_gc.get());
        player = new Player(m_gc.get());
        PlayerZvmSettings settings;
        settings.mainPlayer = true;
        InstallScriptHostHooks();
        core = new PlayerZvmCore(player, m_gc.get(), settings);
        core->SetTraceSink([this](const std::string& line) { lines.push_back(line); });
        if (content != nullptr) core->SetContentSecurityContext(content);
        if (!core->Init()) return;
        display = player->GetDisplayList();
        display->SetCamera(SRECT{0, width * 20, 0, height * 20}, SRECT{0, width, 0, height}, 2, DisplayList::kShowAll);
        ScriptPlayer* movie = player->RootMovie();
        movie->SetScriptHost(core);
        movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
        if (!movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1)) return;
        movie->FinishData();
        movie->SetDataComplete(true, movie->Version());
        m_loaded = true;
    }
    ~HeadlessMovie() {
        if (ScriptPlayer* root = player->RootMovie()) root->SetScriptHost(nullptr);
        delete core;
        delete player;
        m_scope.reset();
        m_gc.reset();
        zvm::GCHeap::destroy();
    }
    HeadlessMovie(const HeadlessMovie&) = delete;
    HeadlessMovie& operator=(const HeadlessMovie&) = delete;

    bool loaded() const { return m_loaded; }
    // A canvas's pixel (locked), 0xAARRGGBB.
    static uint32_t PixelAt(Canvas* canvas, int32_t x, int32_t y) {
        uint32_t p;
        std::memcpy(&p, canvas->GetBits() + int64_t{y} * canvas->GetRowBytes() + int64_t{x} * 4, 4);
        return p;
    }
    // Starts the movie's timeline (once the player has its view).
    void Start() {
        player->timelineStarted = true;
        player->OnMovieStart();
    }

    std::vector<std::string> lines;
    Player* player = nullptr;
    PlayerZvmCore* core = nullptr;
    DisplayList* display = nullptr;

private:
    std::unique_ptr<zvm::GC> m_gc;
    std::unique_ptr<zvm::GCThreadScope> m_scope;
    bool m_loaded = false;
};
