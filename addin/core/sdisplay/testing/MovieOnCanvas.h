#pragma once
// What the display list's drawing tests share: the page heap and a collector for their players,
// and a whole movie loaded into a player and shown on a canvas in memory.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"

// The page heap (made for the test when none is there yet) and a collector on it.
class TestCollector {
public:
    TestCollector() {
        if (zvm::GCHeap::instance() == nullptr) {
            zvm::GCHeap::init(zvm::GCHeapConfig());
            m_ownsHeap = true;
        }
        m_gc = std::make_unique<zvm::GC>(zvm::GCHeap::instance(), zvm::GCConfig());
    }
    ~TestCollector() {
        m_gc.reset();
        if (m_ownsHeap) zvm::GCHeap::destroy();
    }
    TestCollector(const TestCollector&) = delete;
    TestCollector& operator=(const TestCollector&) = delete;
    zvm::GC* gc() const { return m_gc.get(); }

private:
    bool m_ownsHeap = false;
    std::unique_ptr<zvm::GC> m_gc;
};

// A player whose display list the renderer draws into a canvas in memory.
class RenderingPlayer : public CorePlayer {
public:
    explicit RenderingPlayer(zvm::GC* gc) : CorePlayer(nullptr, gc, nullptr), renderer(GetDisplayList()) {}
    MemoryCanvas canvas;
    DisplayRenderer renderer;
};

// Pushes the whole movie into the player's root movie, sizes the canvas to width x height pixels,
// shows the movie's frame there at the quality level and starts the timeline (its first frame
// places its objects). False when the movie or the canvas could not be had.
inline bool LoadMovieOnCanvas(CorePlayer* player, MemoryCanvas* canvas, const std::vector<uint8_t>& bytes,
                              int32_t width, int32_t height, int32_t quality) {
    ScriptPlayer* movie = player->RootMovie();
    movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
    if (!movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1)) return false;
    movie->FinishData();
    movie->SetDataComplete(true, movie->Version());
    if (!canvas->Allocate(width, height)) return false;
    player->GetDisplayList()->SetCamera(movie->FrameRect(), SRECT{0, width, 0, height}, quality, DisplayList::kShowAll);
    player->timelineStarted = true;
    player->OnMovieStart();
    return true;
}
