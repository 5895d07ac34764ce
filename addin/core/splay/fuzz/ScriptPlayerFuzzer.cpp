// Loads arbitrary bytes as a movie and plays, seeks and searches its timeline, sends clip events
// to its sprites, duplicates and removes them, then walks the shapes of its dictionary: nothing
// reads outside the data, the timeline stays within the frames loaded and its display list, and
// every block handed on (actions, class names, placements' filter lists) lies inside the movie's
// data. Its sounds play into a mixer whose device lives in memory, pulled a few buffers after each step.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/CoreFileSystem.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/sndmix/testing/SoundMixTesting.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/MovieScriptHost.h"
#include "core/splay/SShapeParser.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/TimelineSound.h"
#include "platform/PlatformClock.h"

namespace {

// Whether [bytes, bytes + length) lies inside [base, base + size). Compared as offsets from the
// base: the comparisons of this file feed the fuzzer's table of compared values, and raw
// addresses there would make the mutations, and so the run, depend on where memory was mapped.
bool Within(const uint8_t* bytes, int32_t length, const uint8_t* base, int32_t size) {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(bytes) - reinterpret_cast<uintptr_t>(base);
    return length >= 0 && size >= 0 && offset <= static_cast<uintptr_t>(size) &&
           static_cast<uintptr_t>(length) <= static_cast<uintptr_t>(size) - offset;
}

struct Inside {
    const ScriptPlayer* movie = nullptr;
    int32_t blocks = 0;
    void Check(const uint8_t* bytes, int32_t length) {
        if (!Within(bytes, length, movie->ScriptData(), movie->ScriptLength())) __builtin_trap();
        ++blocks;
    }
};

void CountActions(void* context, ScriptThread*, const uint8_t* actions, int32_t length) {
    static_cast<Inside*>(context)->Check(actions, length);
}

struct CheckingHost : MovieScriptHost {
    Inside* inside = nullptr;
    PlayerToplevel* GetToplevelForMovie(ScriptPlayer*) override { return nullptr; }
    void HandleActionBlock(const uint8_t* bytes, int32_t length, ScriptPlayer*, bool) override {
        inside->Check(bytes, length);
    }
    void RunDeferredScripts() override {}
    bool BindSymbolClass(ScriptPlayer*, SCharacter*, const char* name) override {
        // The name and its terminator lie inside the movie's data.
        inside->Check(reinterpret_cast<const uint8_t*>(name), static_cast<int32_t>(std::strlen(name)) + 1);
        return true;
    }
};

// The filter-list bytes a placement hands on lie inside the movie's data too.
Inside* g_inside = nullptr;
void CheckPlacement(SObject*, const PlaceObject& placement) {
    if (placement.filterList != nullptr) g_inside->Check(placement.filterList, placement.filterListLength);
}

// Events to the movie's sprites, a duplicate of the first and the removal of the last.
void StirSprites(ScriptPlayer* movie, int32_t step) {
    const uint32_t events[] = {0x1, 0x2, 0x10, 0x20000, 0xFFFFFFFFu};
    for (int32_t i = 0; i < movie->CountChildTimelines(); ++i)
        (void)movie->ChildTimeline(i)->SendEvent(events[(step + i) % 5], 'K');
    if (movie->CountChildTimelines() == 0) return;
    SObject* first = movie->ChildTimeline(0)->RootObject();
    if (step % 3 == 0) (void)movie->DuplicateClip(first, "copy", 1000 + step);
    if (step % 4 == 3) (void)movie->RemoveClip(movie->ChildTimeline(movie->CountChildTimelines() - 1)->RootObject());
}

// The process's mixer over a device in memory, and the timelines' player double.
class MemoryMixGlobals : public CoreGlobals {
public:
    MemoryMixGlobals() {
        // A tick clock that stands still: what reads it (the speech decoder's noise, the mixer's
        // buffer times) gives the same on every run.
        SetMonotonicSourceForTesting([]() -> uint64_t { return 1000000; });
        SetTickBaseForTesting(0);
        s_hooks.makeSoundMix = [](PlatformCriticalSection* lock) -> CoreSoundMix* {
            return MemoryDevice::Create(lock);
        };
        TimelineSoundHooks::player = [](CorePlayer*) -> SoundMixPlayer* { return &Fake(); };
        TimelineSoundHooks::context = [](CorePlayer*) { return TestSecurityContext(); };
        SetInstance(this);
    }
    static FakeSoundPlayer& Fake() {
        static FakeSoundPlayer* fake = new FakeSoundPlayer;
        return *fake;
    }

protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};

MemoryDevice* Mixer() {
    static MemoryMixGlobals* globals = new MemoryMixGlobals;
    return static_cast<MemoryDevice*>(globals->GetSoundMix());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    MemoryDevice* mix = Mixer();
    DisplayList::InstallPlayerAndViewHooks();
    CorePlayer player;
    DisplayList display(&player);
    ScriptPlayer movie(&player);
    movie.SetDisplayList(&display, true);
    Inside inside;
    inside.movie = &movie;
    movie.SetActionEntry(&CountActions, &inside);
    g_inside = &inside;
    DisplayList::s_hooks.placementSurface = CheckPlacement;
    CheckingHost host;
    host.inside = &inside;
    movie.SetScriptHost(&host);
    int32_t length = static_cast<int32_t>(size);
    int32_t half = length / 2;
    movie.PushData(data, half, 1);
    movie.PushData(data + half, length - half, 1);
    movie.FinishData();
    movie.SetDataComplete(true, 8);
    for (int32_t step = 0; step < 8; ++step) {
        movie.AdvanceFrame();
        StirSprites(&movie, step);
        movie.GotoFrame(step * 3 % 5);
        if (step == 5) movie.Play();
        (void)movie.FindLabel("intro", step % 3, step & 1);
        (void)movie.GetFrameLabel(step % 4);
        if (movie.CurrentFrame() >= movie.FramesLoaded() && movie.FramesLoaded() > 0) __builtin_trap();
        for (int32_t pull = 0; pull < 2 && mix->IsDeviceOpen(); ++pull) (void)mix->Pull();
    }
    for (int32_t id = 0; id < 8; ++id) {
        SCharacter* ch = movie.FindCharacter(id);
        const uint8_t* base = movie.ScriptData();
        // A text's settings record lies inside the movie's data.
        if (ch != nullptr && ch->textSettings != nullptr &&
            !Within(ch->textSettings, ch->textSettingsLength, base, movie.ScriptLength()))
            __builtin_trap();
        if (ch == nullptr || ch->type != SCharacter::kShape || ch->data == nullptr) continue;
        if (!Within(ch->data, ch->dataLength, base, movie.ScriptLength())) __builtin_trap();
        SShapeParser shape;
        shape.Init(&movie, &player, base, static_cast<int32_t>(ch->data - base), ch->dataLength, nullptr);
        shape.ReadStyles(ch->tagCode);
        SShapeEdge edge;
        int32_t steps = 0;
        while (shape.GetEdge(&edge) != SShapeParser::kShapeEnd)
            if (++steps > ch->dataLength * 2 + 2) __builtin_trap();
    }
    mix->StopAllSounds();
    MemoryMixGlobals::Fake().DeliverCompletions();
    return 0;
}
