#pragma once
// A compiled document movie on a headless player whose view has one StageVideo plane, stepped by
// the player's own frame and idle steps while the media engine's threads work: the runs of the
// media players' and streams' movie tests.

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "StageMovieRun.h"
#include "core/sobject/testing/ScriptedView.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/host/PlayerToplevel.h"

namespace stagemovie {

class PlaneView final : public ScriptedView {
public:
    using ScriptedView::ScriptedView;
    bool HasStageVideoHost() override { return true; }
    int32_t StageVideoPlaneCount() override { return 1; }
};

struct PlaneMovieSteps {
    // After each frame step; false ends the run.
    std::function<bool(PlayerZvmCore* core, ScriptPlayer* movie, zvm::GC* gc)> step;
    // After the last step, while host and player still exist.
    std::function<void()> settled;
    // Once the host and player are gone, still inside the collector's scope.
    std::function<void()> finish;
};

// Plays the document movie of the class until step says so; the deadline only ends a run that
// would otherwise hang. Answers the uncaught errors of the run.
inline int32_t RunPlaneMovie(const std::string& source, const std::string& className, Lines* lines,
                             const PlaneMovieSteps& steps) {
    int32_t uncaught = 0;
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        auto* player = new MoviePlayer(&gc);
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(player, &gc, PlayerZvmSettings{});
        core->SetTraceSink([lines](const std::string& line) { lines->push_back(line); });
        EXPECT_TRUE(core->Init());
        ScriptedViewOf<PlaneView> shownView;
        player->SetView(&shownView.view);
        core->OnIdle();
        std::vector<uint8_t> bytes = DocumentMovie(source, className, 1, 26);
        ScriptPlayer* movie = player->RootMovie();
        movie->SetScriptHost(core);
        movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
        EXPECT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
        movie->FinishData();
        movie->SetDataComplete(true, movie->Version());
        player->timelineStarted = true;
        player->OnMovieStart();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool going = true;
        while (going && std::chrono::steady_clock::now() < deadline) {
            player->now += 40;
            player->DoPlay(true);
            going = steps.step(core, movie, &gc);
            std::this_thread::yield();
        }
        // One more step delivers what the last report posted.
        player->DoPlay(true);
        uncaught = core->uncaughtErrorCount();
        if (steps.settled) steps.settled();
        movie->SetScriptHost(nullptr);
        delete core;
        delete player;
        if (steps.finish) steps.finish();
    }
    zvm::GCHeap::destroy();
    return uncaught;
}

// The document's public property of the name, or undefined before the document exists.
inline Atom DocumentProperty(PlayerZvmCore* core, ScriptPlayer* movie, const char* name) {
    DisplayObject* document = core->GetDocumentObject(movie);
    if (document == nullptr) return kUndefinedAtom;
    return core->toplevel()->getPublicProperty(static_cast<ZvmObject*>(document)->toAtom(),
                                               core->internConstantString(name));
}

}  // namespace stagemovie
