#pragma once
// A movie made with the movie writer, loaded whole into a player whose legacy actions run through
// the interpreter: the frame step's action hook runs the blocks the timelines queued.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionRun.h"
#include "core/GeomMatrix.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzWriter.h"
#include "vm/memory/GCHeap.h"

// The page heap a player enters; made for the test when none is there yet.
struct TestHeap {
    TestHeap() {
        if (zvm::GCHeap::instance() == nullptr) {
            zvm::GCHeap::init(zvm::GCHeapConfig());
            owns = true;
        }
    }
    ~TestHeap() {
        if (owns) zvm::GCHeap::destroy();
    }
    TestHeap(const TestHeap&) = delete;
    TestHeap& operator=(const TestHeap&) = delete;
    bool owns = false;
};

inline std::vector<uint8_t> Assemble(const std::string& text) {
    ActionAssembly a = AssembleActions(text);
    EXPECT_EQ(a.error, "");
    return a.bytes;
}

// A video character of the size, placed at the origin at depth 1 under the name.
inline void PlaceVideo(DwzWriter& writer, const char* name, int32_t width, int32_t height) {
    writer.DefineVideoStream(1, 0, width, height);
    DwzPlacement placed;
    placed.depth = 1;
    placed.id = 1;
    placed.name = name;
    GeomMatrix identity;
    GeomMatrix::SetIdentity(&identity, nullptr);
    placed.matrix = identity;
    writer.PlaceObject2(placed);
}

// Player: ActionPlayer, or a test's own player derived from it.
template <class Player>
struct MoviePlayOf {
    MoviePlayOf(const std::vector<uint8_t>& bytes, int32_t timeoutMs = ActionInterpreter::kTimeoutMs) {
        in().SetTraceSink(&ActionRun::Sink, &trace);
        in().SetTimeoutMs(timeoutMs);
        ScriptPlayer& m = movie();
        m.SetExpectedLength(static_cast<int32_t>(bytes.size()));
        EXPECT_TRUE(m.PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1));
        m.FinishData();
        m.SetDataComplete(true, m.Version());
        player.DoActions(0);
    }
    ActionInterpreter& in() { return player.Interpreter(); }
    ScriptPlayer& movie() { return *player.RootMovie(); }
    // One frame on, then the frame's actions.
    void Advance() {
        movie().AdvanceFrame();
        player.DoActions(0);
    }
    // Runs a block at once as code of the clip at the path (the root when empty).
    std::vector<std::string> Run(const std::string& path, const std::string& source) {
        ScriptThread* clip = path.empty() ? &movie() : in().FindTarget(&movie(), path);
        EXPECT_NE(clip, nullptr) << path;
        std::vector<uint8_t> code = Assemble(source);
        trace.lines.clear();
        in().DoActions(code.data(), static_cast<int32_t>(code.size()), movie().GetDwzVersion(), clip);
        return trace.lines;
    }
    // Runs a block at once as code of no movie's timeline: it runs in the context given to the
    // interpreter from outside (a timeline's code runs in its movie's own).
    std::vector<std::string> RunOutside(const std::string& source) {
        std::vector<uint8_t> code = Assemble(source);
        trace.lines.clear();
        in().DoActions(code.data(), static_cast<int32_t>(code.size()), movie().GetDwzVersion(), nullptr);
        return trace.lines;
    }
    // The display object of the clip at the path, or null.
    SObject* Object(const std::string& path) {
        ScriptThread* clip = in().FindTarget(&movie(), path);
        return clip != nullptr ? clip->RootObject() : nullptr;
    }

    TestHeap heap;
    Player player;
    ActionRun trace;
};

using MoviePlay = MoviePlayOf<ActionPlayer>;
