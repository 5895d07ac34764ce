#pragma once
// A script movie played by its own engine's player and host, with nothing but the linked
// libraries to make its effects happen: loaded whole, its first frame shown and drawn.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PlayedShadowScene.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace shadowscene {

class ClockPlayer : public CorePlayer {
public:
    explicit ClockPlayer(zvm::GC* gc) : CorePlayer(nullptr, gc, nullptr) {}
    int32_t GetTime() override { return 1000; }
};

// Plays the movie, hands the drawn stage to check and gives the lines the script traced.
inline std::vector<std::string>
PlayScriptMovie(const std::vector<uint8_t>& bytes,
                const std::function<void(CorePlayer* player, PlayerZvmCore* core, const MemoryCanvas& stage)>& check) {
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    std::vector<std::string> lines;
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        auto player = std::make_unique<ClockPlayer>(&gc);
        InstallScriptHostHooks();
        auto core = std::make_unique<PlayerZvmCore>(player.get(), &gc, PlayerZvmSettings{});
        core->SetTraceSink([&lines](const std::string& line) { lines.push_back(line); });
        EXPECT_TRUE(core->Init());
        player->RootMovie()->SetScriptHost(core.get());
        MemoryCanvas canvas;
        StartAndDraw(player.get(), bytes, &canvas);
        EXPECT_EQ(core->uncaughtErrorCount(), 0);
        check(player.get(), core.get(), canvas);
        if (ScriptPlayer* root = player->RootMovie()) root->SetScriptHost(nullptr);
        core.reset();
        player.reset();
    }
    zvm::GCHeap::destroy();
    return lines;
}

}  // namespace shadowscene
