// Runs arbitrary bytes as an action block (the first byte picks the content version, and whether
// the block runs alone or as the code of a clip in a small movie with nested, named clips) under
// the interpreter's limits, with a small action budget so that loops end quickly. The block is an
// exact-size copy, so a read past it is an AddressSanitizer report. Clip runs go on to the blocks
// they queued, a clip event whose handler the block may have defined, and release the requests
// they made. The clips' symbol is exported ("sym", for a class the block registers) and "c" has
// construct, initialize, load and press blocks that call the global function "f", so copies the
// block makes run its code again while they come to life. Collections come after every few
// kilobytes of new values, so a value some root holds that a collection missed is read after its
// slot was freed (a report) or reused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "NoLocalConnectionBlocks.h"
#include "PrivateFileRoot.h"
#include "core/ClipEvents.h"
#include "core/CorePlayer/PlayerNames.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/CorePlayerInstall.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/ActionAssembler.h"
#include "dwz/DwzRecords.h"
#include "dwz/DwzWriter.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/GCHeap.h"

namespace {

// New values between two collections, at least.
constexpr size_t kCollectEvery = 1024;
// Reaps of the zero-count table come often too, each checked against a full mark.
constexpr uint32_t kReapEvery = 16;

void Quiet(void*, const std::string&) {}

// The root places "a" holding "b" and "c"; "b" holds a box and has three frames.
const std::vector<uint8_t>& ClipMovie() {
    static const std::vector<uint8_t> bytes = [] {
        DwzWriter movie(8, SRECT{0, 4000, 0, 4000}, 12 << 8);
        DwzShapeWriter box(kTagDefineShape3);
        box.AddSolidFill(0xFF0000FFu);
        box.MoveTo(0, 0);
        box.SetFill0(1);
        box.LineTo(400, 0);
        box.LineTo(400, 400);
        box.LineTo(0, 0);
        movie.DefineShape(kTagDefineShape3, 1, SRECT{0, 400, 0, 400}, box);
        DwzWriter inner(8, SRECT{}, 0);
        inner.PlaceObject2(1, 1, nullptr, nullptr, nullptr);
        for (int i = 0; i < 3; ++i) inner.ShowFrame();
        movie.DefineSprite(2, inner);
        movie.Tag(kTagExportAssets, {1, 0, 2, 0, 's', 'y', 'm', 0});
        DwzWriter outer(8, SRECT{}, 0);
        const std::string a = "a", b = "b";
        outer.PlaceObject2(1, 2, nullptr, nullptr, &b);
        const std::vector<uint8_t> callF = AssembleActions("push 0 \"f\"\ncallFunction\npop").bytes;
        DwzPlacement c;
        c.depth = 2;
        c.id = 2;
        c.name = "c";
        for (int event : {kEventConstruct, kEventInitialize, kEventLoad, kEventPress})
            c.clipActions.push_back(DwzClipEvent{1u << event, 0, callF});
        outer.PlaceObject2(c);
        outer.ShowFrame();
        movie.DefineSprite(3, outer);
        movie.PlaceObject2(1, 3, nullptr, nullptr, &a);
        movie.ShowFrame();
        movie.ShowFrame();
        return movie.Finish(false);
    }();
    return bytes;
}

}  // namespace

// Every interpreter traces the start of its global object's build: kept off standard error, which
// would otherwise take one line per input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetPlayerTraceObserver([](const char*) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UsePrivateFileRoot();
    if (size < 2 || size > (1u << 16)) return 0;
    int32_t version = 4 + data[0] % 7;
    const bool inMovie = (data[0] / 7) % 2 == 1;
    std::vector<uint8_t> block(data + 1, data + size);
    if (!inMovie) {
        ActionInterpreter in;
        in.SetTraceSink(&Quiet, nullptr);
        in.SetActionBudget(20000);
        in.Heap().SetMinCollectBytes(kCollectEvery);
        in.Heap().SetMinReapEntries(kReapEvery);
        in.Heap().SetMinReapEntries(kReapEvery);
        in.DoActions(block.data(), static_cast<int32_t>(block.size()), version);
        return 0;
    }
    if (zvm::GCHeap::instance() == nullptr) zvm::GCHeap::init(zvm::GCHeapConfig());
    InstallCorePlayerHooks();
    ActionPlayer player;
    KeepOffLocalConnectionBlocks(&player);
    ActionInterpreter& in = player.Interpreter();
    in.SetTraceSink(&Quiet, nullptr);
    in.SetActionBudget(20000);
    in.Heap().SetMinCollectBytes(kCollectEvery);
    in.Heap().SetMinReapEntries(kReapEvery);
    const std::vector<uint8_t>& movieBytes = ClipMovie();
    ScriptPlayer& movie = *player.RootMovie();
    movie.SetExpectedLength(static_cast<int32_t>(movieBytes.size()));
    movie.PushData(movieBytes.data(), static_cast<int32_t>(movieBytes.size()), 1);
    movie.FinishData();
    movie.SetDataComplete(true, 8);
    ScriptThread* clip = in.FindTarget(&movie, "/a/b");
    in.DoActions(block.data(), static_cast<int32_t>(block.size()), version, clip != nullptr ? clip : &movie);
    player.DoActions(0);
    if (ScriptThread* c = in.FindTarget(&movie, "/a/c"); c != nullptr) {
        in.QueueEventHandler(c, data[size - 1] % PlayerNames::kEventNameCount);
        player.DoActions(0);
    }
    player.StopDrag();
    player.DoURLRequests(1);
    return 0;
}
