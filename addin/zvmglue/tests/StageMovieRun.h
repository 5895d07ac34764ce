#pragma once
// Movies written by the movie writer with zsc-compiled script, played by the player's own frame
// step with a script host, each frame drawn by the display list's renderer; and cairo's drawing
// of boxes to compare the frames with.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzWriter.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace stagemovie {

using Lines = std::vector<std::string>;

constexpr int32_t kWidth = 80;   // pixels
constexpr int32_t kHeight = 60;  // pixels
constexpr uint16_t kRate = 10 << 8;

// A player on a clock the test moves.
class MoviePlayer : public CorePlayer {
public:
    explicit MoviePlayer(zvm::GC* gc) : CorePlayer(nullptr, gc, nullptr) {}
    int32_t GetTime() override { return now; }
    // Full screen as a user's action allows it: carried out by the view.
    bool FullScreenPermitted() override { return fullScreenPermitted; }
    bool SetViewFullScreen(bool on) override {
        View* view = GetView();
        return view != nullptr && view->SetFullScreen(on, false);
    }
    int32_t now = 1000;
    bool fullScreenPermitted = false;
};

// The clock the player of a Play run reads (one run at a time on a thread).
inline int32_t*& ClockOf(CorePlayer*) {
    thread_local int32_t* clock = nullptr;
    return clock;
}

inline std::vector<uint8_t> Compile(const std::string& source) {
    CompileResult result = compileSources({{"main.zs", source}});
    EXPECT_TRUE(result.abc.size() > 0) << result.errorText();
    return result.abc;
}

// The class-binding tag: entries of a character id and a class name.
inline std::vector<uint8_t> SymbolClassBody(const std::vector<std::pair<uint16_t, std::string>>& entries) {
    std::vector<uint8_t> body;
    body.push_back(static_cast<uint8_t>(entries.size()));
    body.push_back(static_cast<uint8_t>(entries.size() >> 8));
    for (const auto& [id, name] : entries) {
        body.push_back(static_cast<uint8_t>(id));
        body.push_back(static_cast<uint8_t>(id >> 8));
        body.insert(body.end(), name.begin(), name.end());
        body.push_back(0);
    }
    return body;
}

inline std::vector<uint8_t> DocumentMovie(const std::string& source, const std::string& className, int32_t frames,
                                          int32_t version = 12) {
    DwzWriter writer(version, SRECT{0, kWidth * 20, 0, kHeight * 20}, kRate);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.SetBackgroundColor(0xFFFFFF);
    writer.DoAbc(0, "main", Compile(source));
    writer.Tag(kTagSymbolClass, SymbolClassBody({{0, className}}));
    writer.ShowFrame();
    for (int32_t i = 1; i < frames; ++i) writer.ShowFrame();
    return writer.Finish(false);
}

struct Frame {
    std::vector<uint32_t> pixels;
};

struct MovieRun {
    Lines lines;
    std::vector<Frame> frames;
    int32_t uncaught = 0;
    bool documentMade = false;
    bool aborted = false;
};

// Loads the movie into a player with a script host, then runs ticks frame steps, rendering the
// display list after each into the same canvas (only the dirty region is drawn again).
// between, when given, runs before each tick.
// mainPlayer: the primordial player's engine (else a worker's). content, when given, is the
// host's content security context from the start. beforeStart runs once the host is ready.
// makePlayer, when given, makes the player (one
// running the legacy engine beside the script host, as the program's does) reading *clock.
inline MovieRun Play(const std::vector<uint8_t>& bytes, int32_t ticks,
                     const std::function<void(CorePlayer* player, PlayerZvmCore* core, int32_t tick)>& between = {},
                     bool mainPlayer = false, SecurityContext* content = nullptr,
                     const std::function<void(PlayerZvmCore* core)>& beforeStart = {},
                     const std::function<CorePlayer*(zvm::GC* gc, const int32_t* clock)>& makePlayer = {}) {
    MovieRun run;
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        auto* moviePlayer = makePlayer ? nullptr : new MoviePlayer(&gc);
        int32_t ownClock = 1000;
        CorePlayer* player = moviePlayer != nullptr ? moviePlayer : makePlayer(&gc, &ownClock);
        ClockOf(player) = moviePlayer != nullptr ? &moviePlayer->now : &ownClock;
        PlayerZvmSettings settings;
        settings.mainPlayer = mainPlayer;
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(player, &gc, settings);
        core->SetTraceSink([&run](const std::string& line) { run.lines.push_back(line); });
        if (content != nullptr) core->SetContentSecurityContext(content);
        EXPECT_TRUE(core->Init());
        if (beforeStart) beforeStart(core);
        DisplayList* display = player->GetDisplayList();
        display->SetCamera(SRECT{0, kWidth * 20, 0, kHeight * 20}, SRECT{0, kWidth, 0, kHeight}, 2,
                           DisplayList::kShowAll);
        ScriptPlayer* movie = player->RootMovie();
        movie->SetScriptHost(core);
        movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
        EXPECT_TRUE(movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
        movie->FinishData();
        movie->SetDataComplete(true, movie->Version());
        player->timelineStarted = true;
        player->OnMovieStart();
        DisplayRenderer renderer(display);
        // One canvas for the whole run: each pass redraws only what changed.
        MemoryCanvas canvas;
        EXPECT_TRUE(canvas.Allocate(kWidth, kHeight));
        for (int32_t tick = 0; tick < ticks; ++tick) {
            if (between) between(player, core, tick);
            *ClockOf(player) += 100;
            player->DoPlay(true);
            run.lines.push_back("-- tick");
            // False when nothing was dirty: the canvas keeps the last frame.
            (void)renderer.UpdateScreen(&canvas, 0xFFFFFF);
            Frame frame;
            for (int32_t y = 0; y < kHeight; ++y)
                for (int32_t x = 0; x < kWidth; ++x) frame.pixels.push_back(canvas.Pixel(x, y));
            run.frames.push_back(std::move(frame));
        }
        run.documentMade = core->GetDocumentObject(movie) != nullptr;
        run.aborted = player->abortStatus();
        run.uncaught = core->uncaughtErrorCount();
        // An aborted player has reset its stage and made a new root movie.
        if (ScriptPlayer* root = player->RootMovie()) root->SetScriptHost(nullptr);
        delete core;
        ClockOf(player) = nullptr;
        delete player;
    }
    zvm::GCHeap::destroy();
    return run;
}

// Moves the clock of a player Play made.
inline void AdvanceClock(CorePlayer* player, int32_t ms) { *ClockOf(player) += ms; }

struct Box {
    int32_t x, y, width, height;
    uint32_t rgb;
};

// A stage-sized cairo surface's pixels (0xAARRGGBB); the surface is destroyed.
inline std::vector<uint32_t> CairoPixels(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    std::vector<uint32_t> pixels;
    const int32_t stride = cairo_image_surface_get_stride(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) pixels.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x]);
    cairo_surface_destroy(surface);
    return pixels;
}

// cairo's drawing of boxes over white, as 0xAARRGGBB pixels.
inline std::vector<uint32_t> CairoBoxes(const std::vector<Box>& boxes) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (const Box& b : boxes) {
        cairo_set_source_rgb(cr, ((b.rgb >> 16) & 0xFF) / 255.0, ((b.rgb >> 8) & 0xFF) / 255.0, (b.rgb & 0xFF) / 255.0);
        cairo_rectangle(cr, b.x, b.y, b.width, b.height);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    return CairoPixels(surface);
}

// Pixels whose channels differ by more than 2 levels.
inline int32_t CountDifferent(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int32_t differ = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        for (int32_t shift = 0; shift < 32; shift += 8) {
            if (std::abs(static_cast<int32_t>((a[i] >> shift) & 0xFF) - static_cast<int32_t>((b[i] >> shift) & 0xFF)) >
                2) {
                ++differ;
                break;
            }
        }
    }
    return differ + static_cast<int32_t>(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

}  // namespace stagemovie
