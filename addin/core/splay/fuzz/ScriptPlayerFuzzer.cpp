// Loads arbitrary bytes as a movie and plays, seeks and searches its timeline, then walks the
// shapes of its dictionary: nothing reads outside the data, and the timeline stays within the
// frames loaded and its display list.
#include <cstddef>
#include <cstdint>

#include "core/CorePlayer.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/SShapeParser.h"
#include "core/splay/ScriptPlayer.h"

namespace {
void CountActions(void* context, ScriptThread*, const uint8_t*, int32_t length) {
    if (length < 0) __builtin_trap();
    ++*static_cast<int32_t*>(context);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    CorePlayer player;
    DisplayList display(&player);
    ScriptPlayer movie(&player);
    movie.SetDisplayList(&display, true);
    int32_t actions = 0;
    movie.SetActionEntry(&CountActions, &actions);
    int32_t length = static_cast<int32_t>(size);
    int32_t half = length / 2;
    movie.PushData(data, half, 1);
    movie.PushData(data + half, length - half, 1);
    movie.FinishData();
    movie.SetDataComplete(true, 8);
    for (int32_t step = 0; step < 8; ++step) {
        movie.AdvanceFrame();
        movie.GotoFrame(step * 3 % 5);
        (void)movie.FindLabel("intro", step % 3, step & 1);
        (void)movie.GetFrameLabel(step % 4);
        if (movie.CurrentFrame() >= movie.FramesLoaded() && movie.FramesLoaded() > 0) __builtin_trap();
    }
    for (int32_t id = 0; id < 8; ++id) {
        SCharacter* ch = movie.FindCharacter(id);
        if (ch == nullptr || ch->type != SCharacter::kShape || ch->data == nullptr) continue;
        const uint8_t* base = movie.ScriptData();
        if (ch->data < base || ch->data + ch->dataLength > base + movie.ScriptLength()) __builtin_trap();
        SShapeParser shape;
        shape.Init(&movie, &player, base, static_cast<int32_t>(ch->data - base), ch->dataLength, nullptr);
        shape.ReadStyles(ch->tagCode);
        SShapeEdge edge;
        int32_t steps = 0;
        while (shape.GetEdge(&edge) != SShapeParser::kShapeEnd)
            if (++steps > ch->dataLength * 2 + 2) __builtin_trap();
    }
    return 0;
}
