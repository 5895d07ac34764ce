// Any bytes as a script-VM movie's timeline (the first byte's top bit drops the document class, so
// the main timeline is a plain movie clip): each byte pair places a shape, a bound-class clip, a
// button, a static text, an edit text, a video or a bitmap at a depth, replaces (with the next bytes as
// the placement's metadata) or moves what a depth holds,
// removes it or ends a frame. The document class keeps every object it ever saw, puts removed ones
// back now and then and rewinds the timeline at its end; a full collection runs before every frame
// step. Placed nodes, their script objects and the objects that outlive their removal must never be
// freed twice or used after they go (ASan), nor leak (the engine is torn down after each input).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzRecords.h"
#include "dwz/DwzWriter.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

constexpr int32_t kMaxOps = 256;
constexpr int32_t kMaxFrames = 48;
constexpr int32_t kExtraTicks = 4;

const char* const kClasses = R"(
package {
import zorvel.display.DisplayObject;
import zorvel.display.MovieClip;
import zorvel.events.Event;
public class Main extends MovieClip {
    private var seen: Array = [];
    private var steps: int = 0;
    public function Main() {
        super();
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        this.steps++;
        for (var i: int = 0; i < this.numChildren; i++) {
            var child: DisplayObject = this.getChildAt(i);
            if (this.seen.indexOf(child) < 0) this.seen.push(child);
        }
        for (var j: int = 0; j < this.seen.length; j++) {
            var object: DisplayObject = this.seen[j];
            var name: String = object.name;
            var x: Number = object.x;
            if (object.parent == null && (this.steps + j) % 3 == 0) this.addChild(object);
            else if (object.parent == this && (this.steps + j) % 7 == 0) this.removeChild(object);
        }
        if (this.currentFrame == this.totalFrames && this.steps % 2 == 0) this.gotoAndPlay(1);
    }
}
}
package {
import zorvel.display.MovieClip;
public class Clip extends MovieClip {
    public function Clip() { super(); }
}
}
)";

const std::vector<uint8_t>& Abc() {
    static const std::vector<uint8_t> abc = compileSources({{"main.zs", kClasses}}).abc;
    return abc;
}

std::vector<uint8_t> Movie(const uint8_t* data, size_t size) {
    constexpr uint16_t kShape = 1, kClip = 2, kButton = 3, kInner = 4, kText = 5, kField = 6, kVideo = 7;
    constexpr uint16_t kBitmap = 8;
    constexpr uint16_t kPlaced[] = {kShape, kClip, kButton, kText, kField, kVideo, kBitmap};
    DwzWriter writer(12, SRECT{0, 1600, 0, 1200}, 10 << 8);
    writer.FileAttributes(kDwzAttrScriptVM);
    writer.DefineSolidBox(kShape, 200, 200, 0xFF00FF00);
    writer.DefineSolidBox(kInner, 100, 100, 0xFF0000FF);
    DwzWriter inner(12, SRECT{0, 0, 0, 0}, 10 << 8);
    inner.PlaceObject2(1, kInner, nullptr, nullptr, nullptr);
    inner.ShowFrame();
    inner.ShowFrame();
    writer.DefineSprite(kClip, inner);
    DwzButtonRecord up;
    up.states = 0x0F;
    up.id = kShape;
    up.depth = 1;
    writer.DefineButton2(kButton, false, {up}, {});
    writer.DefineText(kText, SRECT{0, 400, 0, 200}, DwzButtonRecord::Identity(), {});
    DwzEditText field;
    field.initialText = "field";
    writer.DefineEditText(kField, SRECT{0, 400, 0, 200}, field);
    writer.DefineVideoStream(kVideo, 0, 20, 10);
    writer.DefineBitsLossless2(kBitmap, 4, 4, std::vector<uint32_t>(16, 0x80800000u));
    writer.DoAbc(0, "main", Abc());
    std::vector<uint8_t> bindings = {2, 0, kClip, 0, 'C', 'l', 'i', 'p', 0, 0, 0, 'M', 'a', 'i', 'n', 0};
    if (size > 0 && (data[0] & 0x80) != 0) {
        bindings.resize(9);
        bindings[0] = 1;
    }
    writer.Tag(kTagSymbolClass, bindings);
    int32_t frames = 0;
    for (size_t i = 0; i + 1 < size && i / 2 < kMaxOps && frames < kMaxFrames; i += 2) {
        const uint8_t op = data[i] % 5, arg = data[i + 1];
        const uint16_t depth = static_cast<uint16_t>(1 + arg % 4);
        const uint16_t character = kPlaced[(arg >> 2) % std::size(kPlaced)];
        const std::string name = "n" + std::to_string(depth);
        DwzPlacement placement;
        placement.depth = depth;
        switch (op) {
        case 0: writer.PlaceObject2(depth, character, nullptr, nullptr, &name); break;
        case 1:
            placement.id = character;
            placement.move = true;
            // The input's next bytes (also read as operations) as the placement's metadata.
            placement.metadata.assign(data + i + 2, data + std::min(size, i + 2 + (arg >> 4)));
            writer.PlaceObject2(placement);
            break;
        case 2: writer.RemoveObject2(depth); break;
        case 3:
            placement.move = true;
            placement.matrix = DwzButtonRecord::Identity();
            placement.matrix->tx = (arg >> 4) * 40;
            writer.PlaceObject2(placement);
            break;
        default:
            writer.ShowFrame();
            ++frames;
            break;
        }
    }
    writer.ShowFrame();
    return writer.Finish(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetPlayerTraceObserver([](const char*) {}), true);
    (void)quiet;
    if (Abc().empty()) __builtin_trap();
    const std::vector<uint8_t> bytes = Movie(data, size);
    zvm::GCHeapConfig heapConfig;
    heapConfig.initialSize = 0;
    zvm::GCHeap::init(heapConfig);
    {
        zvm::GC gc(zvm::GCHeap::instance(), zvm::GCConfig{});
        zvm::GCThreadScope scope(&gc);
        auto* player = new CorePlayer(nullptr, &gc, nullptr);
        PlayerZvmSettings settings;
        settings.mainPlayer = false;
        InstallScriptHostHooks();
        auto* core = new PlayerZvmCore(player, &gc, settings);
        core->SetTraceSink([](const std::string&) {});
        if (!core->Init()) __builtin_trap();
        ScriptPlayer* movie = player->RootMovie();
        movie->SetScriptHost(core);
        movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
        movie->PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1);
        movie->FinishData();
        movie->SetDataComplete(true, movie->Version());
        const int32_t ticks = movie->NumFrames() + kExtraTicks;
        for (int32_t tick = 0; tick < ticks && !player->abortStatus(); ++tick) {
            gc.collect();
            if (ScriptPlayer* root = player->RootMovie()) root->AdvanceFrame();
            core->OnFrameAdvanced();
        }
        if (ScriptPlayer* root = player->RootMovie()) root->SetScriptHost(nullptr);
        delete core;
        delete player;
    }
    zvm::GCHeap::destroy();
    return 0;
}
