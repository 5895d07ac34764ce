#pragma once
// Movies made with the movie writer for the loading tests: a root movie that loads others into a
// level and into a clip's place, and the loaded movies, each a coloured box with frame scripts
// that tell where they are. A player whose stage the renderer draws into a canvas in memory.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LegacyCode.h"
#include "MoviePlay.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sobject/DisplayList.h"
#include "dwz/DwzWriter.h"

namespace loadedmovies {

using namespace legacycode;

constexpr int32_t kStagePixels = 200;
constexpr int32_t kTwips = 20;
constexpr uint32_t kBackground = 0xFFFFFF;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint16_t kBoxId = 1;
constexpr uint16_t kHolderId = 2;
// The holder clip stands at (120, 120) px; a level movie's box at (20, 20) px; boxes are 40 px.
constexpr int32_t kHolderAt = 120;
constexpr int32_t kLevelBoxAt = 20;
constexpr int32_t kBoxPixels = 40;

inline GeomMatrix At(int32_t xPixels, int32_t yPixels) {
    GeomMatrix m;
    GeomMatrix::SetTranslation(xPixels * kTwips, yPixels * kTwips, &m, nullptr);
    return m;
}

// getURL2 with the URL and target on the stack: into a level (flags 0) or a clip (64).
inline std::string LoadInto(const std::string& url, const std::string& target, bool clip) {
    return Str(url) + Str(target) + (clip ? "getURL2 64\n" : "getURL2 0\n");
}

// The root movie: the holder clip (an empty sprite named "holder"), then the frame script.
inline std::vector<uint8_t> RootMovie(const std::string& frameScript, uint8_t version = 8) {
    const int32_t side = kStagePixels * kTwips;
    DwzWriter movie(version, SRECT{0, side, 0, side}, 12 << 8);
    DwzWriter holder(version, SRECT{}, 0);
    holder.ShowFrame();
    movie.DefineSprite(kHolderId, holder);
    const std::string name = "holder";
    GeomMatrix at = At(kHolderAt, kHolderAt);
    movie.PlaceObject2(2, kHolderId, &at, nullptr, &name);
    movie.DoAction(Assemble(Var("marker", Str("outer")) + frameScript));
    movie.ShowFrame();
    return movie.Finish(false);
}

// A loaded movie: a box of the colour at (x, y) px; frame 0 traces "<label> 0 <_root.marker>
// <_level0.marker> <_target>" and sets an unload handler that traces "<label> unloaded"; frame 1
// traces "<label> 1" and stops. With lockRoot, frame 0 first sets this._lockroot.
inline std::vector<uint8_t> LoadedMovie(const std::string& label, uint32_t argb, int32_t x, int32_t y,
                                        bool lockRoot = false, uint8_t version = 8) {
    const int32_t side = kStagePixels * kTwips;
    DwzWriter movie(version, SRECT{0, side, 0, side}, 12 << 8);
    movie.DefineSolidBox(kBoxId, kBoxPixels * kTwips, kBoxPixels * kTwips, argb);
    GeomMatrix at = At(x, y);
    movie.PlaceObject2(1, kBoxId, &at, nullptr, nullptr);
    const std::string space = Str(" ") + "add2\n";
    std::string frame0 = lockRoot ? SetMember("this", "_lockroot", Bool(true)) : "";
    frame0 += Trace(Str(label + " 0 ") + Get("_root.marker") + "add2\n" + space + Get("_level0.marker") + "add2\n" +
                    space + Str("") + Num(11) + "getProperty\nadd2\n");
    frame0 += SetMember("this", "onUnload", Function("unloadEnd", {}, Trace(Str(label + " unloaded"))));
    movie.DoAction(Assemble(frame0));
    movie.ShowFrame();
    movie.DoAction(Assemble(Trace(Str(label + " 1")) + "stop\n"));
    movie.ShowFrame();
    return movie.Finish(true);
}

// A player whose stage is drawn into a canvas of kStagePixels square.
class StagePlayer : public ActionPlayer {
public:
    StagePlayer() : renderer(GetDisplayList()) {}
    // The root movie from the URL with its bytes, its first frame's actions run.
    void LoadRoot(const std::string& url, const std::vector<uint8_t>& bytes) {
        MovieContext().url = url;
        ScriptPlayer& m = *RootMovie();
        m.SetURL(url.c_str());
        m.SetExpectedLength(static_cast<int32_t>(bytes.size()));
        ASSERT_TRUE(m.PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
        m.FinishData();
        m.SetDataComplete(true, m.Version());
        ASSERT_TRUE(canvas.Allocate(kStagePixels, kStagePixels));
        GetDisplayList()->SetCamera(m.FrameRect(), SRECT{0, kStagePixels, 0, kStagePixels}, kQualityHigh,
                                    DisplayList::kShowAll);
        DoActions(0);
    }
    // The frame's requests, then every load they started to its end (each step waits for network
    // activity; a load that stalls ends as failed by its own time-out).
    void RunLoads() {
        DoURLRequests(0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (MovieLoadsPending() && std::chrono::steady_clock::now() < until) StepMovieLoads(1000);
        EXPECT_FALSE(MovieLoadsPending());
    }
    uint32_t PixelAt(int32_t x, int32_t y) {
        renderer.UpdateScreen(&canvas, kBackground);
        return canvas.Pixel(x, y) & 0xFFFFFFu;
    }
    MemoryCanvas canvas;
    DisplayRenderer renderer;
};

inline void Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A stage player with the root movie from the URL, its script traces kept.
struct Stage {
    Stage(const std::string& rootUrl, const std::vector<uint8_t>& root) {
        player.Interpreter().SetTraceSink(&ActionRun::Sink, &trace);
        player.LoadRoot(rootUrl, root);
    }
    // The source run at once as code of the root movie; what it traced.
    std::vector<std::string> Run(const std::string& source) {
        std::vector<uint8_t> code = Assemble(source);
        trace.lines.clear();
        player.Interpreter().DoActions(code.data(), static_cast<int32_t>(code.size()), 8, player.RootMovie());
        return trace.lines;
    }
    // The frame's requests and the loads they start, with what the movies' code traces.
    std::vector<std::string> Loads() {
        trace.lines.clear();
        player.RunLoads();
        return trace.lines;
    }
    ScriptThread* Clip(const std::string& path) { return player.Interpreter().FindTarget(player.RootMovie(), path); }
    TestHeap heap;
    StagePlayer player;
    ActionRun trace;
};

}  // namespace loadedmovies
