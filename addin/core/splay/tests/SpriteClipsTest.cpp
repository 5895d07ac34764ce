// Sprites with timelines of their own, clip actions sent by event, duplicated and removed clips,
// the button character and bytecode tags handed to the script host, over the committed
// sprite-clips movie and a few written for one case each.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ClipActions.h"
#include "core/splay/DwzTags.h"
#include "core/splay/MovieScriptHost.h"
#include "core/splay/SParser.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/ActionAssembler.h"
#include "dwz/DwzScenes.h"
#include "dwz/DwzWriter.h"

namespace {

using S = DwzSpriteClips;
constexpr uint8_t kPlay = 0x06;
constexpr uint8_t kStop = 0x07;
constexpr uint32_t kMouseDown = 0x10;

std::vector<uint8_t> ReadFile(const std::string& name) {
    std::ifstream in(std::string(SPLAY_TEST_DATA) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The first byte of each action block handed over, with the timeline that ran it.
struct ActionLog {
    std::vector<std::pair<ScriptThread*, uint8_t>> runs;
    static void Entry(void* context, ScriptThread* thread, const uint8_t* actions, int32_t length) {
        ASSERT_GT(length, 0);
        static_cast<ActionLog*>(context)->runs.emplace_back(thread, actions[0]);
    }
    std::vector<std::pair<ScriptThread*, uint8_t>> Take() {
        std::vector<std::pair<ScriptThread*, uint8_t>> out;
        out.swap(runs);
        return out;
    }
};
using Runs = std::vector<std::pair<ScriptThread*, uint8_t>>;

// The bytecode blocks a movie hands over, and the deferred runs after their frames.
struct RecordingHost : MovieScriptHost {
    std::vector<std::pair<std::vector<uint8_t>, bool>> blocks;
    int32_t deferredRuns = 0;
    PlayerToplevel* toplevel = reinterpret_cast<PlayerToplevel*>(this);
    ScriptPlayer* askedFor = nullptr;

    PlayerToplevel* GetToplevelForMovie(ScriptPlayer* movie) override {
        askedFor = movie;
        return toplevel;
    }
    void HandleActionBlock(const uint8_t* bytes, int32_t length, ScriptPlayer*, bool runNow) override {
        blocks.emplace_back(std::vector<uint8_t>(bytes, bytes + length), runNow);
    }
    void RunDeferredScripts() override { ++deferredRuns; }
    bool BindSymbolClass(ScriptPlayer*, SCharacter* character, const char* name) override {
        bindings.emplace_back(character != nullptr ? character->id : 0, name);
        return refuse.empty() || refuse != name;
    }
    std::vector<std::pair<int32_t, std::string>> bindings;
    std::string refuse;
};

struct Stage {
    CorePlayer player;
    DisplayList display{&player};
    ScriptPlayer movie{&player};
    ActionLog log;

    explicit Stage(const std::vector<uint8_t>& bytes, MovieScriptHost* host = nullptr) {
        movie.SetDisplayList(&display, true);
        movie.SetActionEntry(&ActionLog::Entry, &log);
        movie.SetScriptHost(host);
        movie.SetExpectedLength(static_cast<int32_t>(bytes.size()));
        movie.PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1);
        movie.FinishData();
        movie.SetDataComplete(true, 8);
    }
    SObject* At(int32_t depth) const { return display.Root()->FindChild(depth); }
};

std::vector<uint8_t> SpriteClipsMovie() {
    std::vector<uint8_t> bytes = ReadFile("sprite_clips.dwz");
    EXPECT_EQ(bytes, MakeDwzScene("sprite-clips", false));  // the committed file is today's
    return bytes;
}

TEST(SpriteClipsTest, SpritesRunTimelinesOfTheirOwn) {
    Stage stage(SpriteClipsMovie());
    ScriptPlayer& movie = stage.movie;
    ASSERT_EQ(movie.CurrentFrame(), 0);
    SObject* clip = stage.At(2);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->m_type, SCharacter::kSprite);
    EXPECT_STREQ(clip->m_name, "clip");
    ScriptThread* sprite = clip->m_thread;
    ASSERT_NE(sprite, nullptr);
    ASSERT_EQ(movie.CountChildTimelines(), 1);
    EXPECT_EQ(movie.ChildTimeline(0), sprite);
    EXPECT_EQ(sprite->GetScriptPlayer(), &movie);
    EXPECT_EQ(sprite->RootObject(), clip);
    EXPECT_EQ(sprite->NumFrames(), 2);
    EXPECT_EQ(sprite->CurrentFrame(), 0);
    EXPECT_STREQ(sprite->CurrentLabel(), "left");
    // The bar lives inside the sprite, not on the stage.
    SObject* bar = clip->FindChild(1);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->m_character, movie.FindCharacter(S::kBarId));
    EXPECT_EQ(bar->m_matrix.tx, 0);
    EXPECT_EQ(stage.display.CountChildren(stage.display.Root()), 3);
    ScriptThreadHandle* handle = sprite->GetHandle();

    movie.AdvanceFrame();
    EXPECT_EQ(movie.CurrentFrame(), 1);
    EXPECT_EQ(sprite->CurrentFrame(), 1);
    EXPECT_STREQ(sprite->CurrentLabel(), "right");
    EXPECT_EQ(clip->FindChild(1)->m_matrix.tx, S::kBarStep);
    EXPECT_EQ(sprite->FindLabel("right", 0, true), 1);

    // A stopped sprite stays while the movie goes on; seeking the movie back ends the sprite's
    // timeline with its object and starts a new one at frame 0.
    sprite->StopPlay();
    movie.GotoFrame(0);
    // The seek stopped the movie; it plays on from there.
    EXPECT_EQ(movie.Flags() & ScriptThread::kPlaying, 0);
    movie.Play();
    EXPECT_EQ(handle->thread, nullptr);
    handle->Release();
    ASSERT_NE(stage.At(2), nullptr);
    sprite = stage.At(2)->m_thread;
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->CurrentFrame(), 0);
    sprite->StopPlay();
    movie.AdvanceFrame();
    EXPECT_EQ(sprite->CurrentFrame(), 0);
    sprite->Play();

    // The frame that removes the sprite ends its timeline.
    handle = sprite->GetHandle();
    movie.AdvanceFrame();
    EXPECT_EQ(movie.CurrentFrame(), 2);
    EXPECT_EQ(stage.At(2), nullptr);
    EXPECT_EQ(handle->thread, nullptr);
    EXPECT_EQ(movie.CountChildTimelines(), 0);
    handle->Release();
    movie.AdvanceFrame();  // loops to frame 0, where the sprite is placed again
    ASSERT_NE(stage.At(2), nullptr);
    EXPECT_EQ(stage.At(2)->m_thread->CurrentFrame(), 0);
    EXPECT_FALSE(stage.player.abortStatus());
    EXPECT_FALSE(movie.IsCorrupt());

    // Bound again with reset, the movie starts over: nothing placed, no sprite running.
    handle = stage.At(2)->m_thread->GetHandle();
    movie.SetDisplayList(&stage.display, true, true);
    EXPECT_EQ(movie.CurrentFrame(), -1);
    EXPECT_EQ(movie.TagPosition(), movie.TagStart());
    EXPECT_EQ(stage.display.CountChildren(stage.display.Root()), 0);
    EXPECT_EQ(handle->thread, nullptr);
    handle->Release();
    movie.AdvanceFrame();
    EXPECT_EQ(movie.CurrentFrame(), 0);
    EXPECT_EQ(stage.display.CountChildren(stage.display.Root()), 3);
}

TEST(SpriteClipsTest, ClipActionsRunForTheirEventsAndKeys) {
    Stage stage(SpriteClipsMovie());
    ScriptThread* sprite = stage.At(2)->m_thread;
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(sprite->GetClipActions(), nullptr);
    EXPECT_EQ(sprite->GetClipActions()->AllEvents(), S::kClipEventLoad | S::kClipEventKeyPress);
    EXPECT_EQ(sprite->GetClipActions()->Owner(), stage.At(2));
    stage.log.Take();

    struct Case {
        uint32_t event;
        int32_t key;
        bool runs;
        uint8_t first;
    };
    const Case cases[] = {
        {S::kClipEventLoad, 0, true, kPlay},
        {S::kClipEventKeyPress, 'K', true, kStop},
        {S::kClipEventKeyPress, 'J', false, 0},
        {kMouseDown, 0, false, 0},
        {S::kClipEventLoad | S::kClipEventKeyPress, 'J', true, kPlay},  // a key code counts for the key alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        EXPECT_EQ(sprite->SendEvent(c.event, c.key), c.runs);
        Runs runs = stage.log.Take();
        if (!c.runs) {
            EXPECT_TRUE(runs.empty());
            continue;
        }
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs[0], std::make_pair(sprite, c.first));
    }
    EXPECT_EQ(sprite->SendEvent(S::kClipEventLoad | S::kClipEventKeyPress, 'K'), true);
    EXPECT_EQ(stage.log.Take(), (Runs{{sprite, kPlay}, {sprite, kStop}}));
    EXPECT_FALSE(stage.movie.SendEvent(S::kClipEventLoad, 0));  // the movie has no clip actions
    EXPECT_FALSE(stage.player.abortStatus());
}

// One placement of a sprite with the clip-actions field given as bytes.
std::vector<uint8_t> MovieWithClipActions(uint8_t version, const std::vector<uint8_t>& actions) {
    DwzWriter w(version, SRECT{0, 100, 0, 100}, 12 << 8);
    DwzWriter inner(version, SRECT{}, 0);
    inner.ShowFrame();
    w.DefineSprite(1, inner);
    DwzBitWriter place;
    place.PutU8(kPlaceHasCharacter | kPlaceHasClipActions);
    place.PutU16(1);
    place.PutU16(1);
    place.PutBytes(actions);
    w.Tag(kTagPlaceObject2, place.Take());
    w.ShowFrame();
    return w.Finish(false);
}

TEST(SpriteClipsTest, ClipActionFieldsByVersionAndDamage) {
    std::vector<uint8_t> stop = AssembleActions("stop").bytes;
    struct Case {
        const char* what;
        uint8_t version;
        std::vector<uint8_t> field;
        uint32_t event;
        bool runs;
        bool aborts;
    };
    // Load, a block of 100 bytes in a field of 2.
    std::vector<uint8_t> longBlock = {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x64,
                                      0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Key press, a block of 0 bytes: no room for the key code it starts with.
    std::vector<uint8_t> keyWithoutByte = {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00,
                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Case cases[] = {
        {"16-bit masks before version 6", 5, DwzClipActionsBytes(5, {{0x1, 0, stop}}), 0x1, true, false},
        {"32-bit masks from version 6", 6, DwzClipActionsBytes(6, {{0x1, 0, stop}}), 0x1, true, false},
        {"a block longer than its field", 8, longBlock, 0x1, false, true},
        {"a key press without room for its key", 8, keyWithoutByte, ClipActions::kEventKeyPress, false, true},
        {"a field cut inside its mask", 8, {0x01, 0x00}, 0x1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage stage(MovieWithClipActions(c.version, c.field));
        ASSERT_NE(stage.At(1), nullptr);
        ScriptThread* sprite = stage.At(1)->m_thread;
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->SendEvent(c.event, 0), c.runs);
        EXPECT_EQ(stage.player.abortStatus(), c.aborts);
    }
}

TEST(SpriteClipsTest, ClipsDuplicateAndRemoveWithTheirTimelines) {
    Stage stage(SpriteClipsMovie());
    ScriptPlayer& movie = stage.movie;
    movie.AdvanceFrame();
    SObject* clip = stage.At(2);
    ASSERT_EQ(clip->m_thread->CurrentFrame(), 1);

    SObject* copy = movie.DuplicateClip(clip, "copy", 10);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(stage.At(10), copy);
    EXPECT_STREQ(copy->m_name, "copy");
    EXPECT_EQ(copy->m_character, clip->m_character);
    EXPECT_EQ(copy->m_matrix.tx, clip->m_matrix.tx);
    ASSERT_NE(copy->m_thread, nullptr);
    EXPECT_NE(copy->m_thread, clip->m_thread);
    EXPECT_EQ(copy->m_thread->CurrentFrame(), 0);  // a copy starts its own timeline
    EXPECT_EQ(copy->FindChild(1)->m_matrix.tx, 0);
    EXPECT_EQ(movie.CountChildTimelines(), 2);
    stage.log.Take();
    EXPECT_TRUE(copy->m_thread->SendEvent(S::kClipEventKeyPress, 'K'));  // with the clip's actions
    EXPECT_EQ(stage.log.Take(), (Runs{{copy->m_thread, kStop}}));

    // Refused: a taken depth, an object of another timeline, nothing.
    EXPECT_EQ(movie.DuplicateClip(clip, "again", 3), nullptr);
    EXPECT_EQ(movie.DuplicateClip(clip->FindChild(1), "bar", 11), nullptr);
    EXPECT_EQ(movie.DuplicateClip(nullptr, "none", 12), nullptr);
    SObject* plain = movie.DuplicateClip(stage.At(1), nullptr, 13);  // a shape copies without a timeline
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->m_thread, nullptr);
    EXPECT_EQ(plain->m_name, nullptr);

    ScriptThreadHandle* handle = copy->m_thread->GetHandle();
    EXPECT_FALSE(movie.RemoveClip(clip->FindChild(1)));
    EXPECT_TRUE(movie.RemoveClip(copy));
    EXPECT_EQ(handle->thread, nullptr);
    handle->Release();
    EXPECT_EQ(stage.At(10), nullptr);
    EXPECT_EQ(movie.CountChildTimelines(), 1);
    EXPECT_TRUE(movie.RemoveClip(plain));
    // The next frame removes the original; the stage ends without leaks (ASan).
    movie.AdvanceFrame();
    EXPECT_EQ(movie.CountChildTimelines(), 0);
}

TEST(SpriteClipsTest, NestedSpritesEndWithTheirOuterSprite) {
    DwzWriter w(8, SRECT{0, 100, 0, 100}, 12 << 8);
    DwzWriter innermost(8, SRECT{}, 0);
    innermost.ShowFrame();
    innermost.ShowFrame();
    w.DefineSprite(1, innermost);
    DwzWriter outer(8, SRECT{}, 0);
    outer.PlaceObject2(1, 1, nullptr, nullptr, nullptr);
    outer.ShowFrame();
    w.DefineSprite(2, outer);
    w.PlaceObject2(5, 2, nullptr, nullptr, nullptr);
    w.ShowFrame();
    w.RemoveObject2(5);
    w.ShowFrame();
    Stage stage(w.Finish(false));
    SObject* o = stage.At(5);
    ASSERT_NE(o, nullptr);
    ScriptThread* outerThread = o->m_thread;
    ASSERT_EQ(outerThread->CountChildTimelines(), 1);
    ScriptThread* innerThread = outerThread->ChildTimeline(0);
    EXPECT_EQ(innerThread->RootObject(), o->FindChild(1));
    ScriptThreadHandle* outerHandle = outerThread->GetHandle();
    ScriptThreadHandle* innerHandle = innerThread->GetHandle();
    stage.movie.AdvanceFrame();
    EXPECT_EQ(stage.At(5), nullptr);
    EXPECT_EQ(outerHandle->thread, nullptr);
    EXPECT_EQ(innerHandle->thread, nullptr);
    outerHandle->Release();
    innerHandle->Release();
}

TEST(SpriteClipsTest, ASpriteInsideItselfGetsNoTimelineThere) {
    // Sprite 1 places itself; sprite 2 places 3, which places 2 again.
    DwzWriter w(8, SRECT{0, 100, 0, 100}, 12 << 8);
    DwzWriter self(8, SRECT{}, 0);
    self.PlaceObject2(1, 1, nullptr, nullptr, nullptr);
    self.ShowFrame();
    w.DefineSprite(1, self);
    DwzWriter two(8, SRECT{}, 0);
    two.PlaceObject2(1, 3, nullptr, nullptr, nullptr);
    two.ShowFrame();
    w.DefineSprite(2, two);
    DwzWriter three(8, SRECT{}, 0);
    three.PlaceObject2(1, 2, nullptr, nullptr, nullptr);
    three.ShowFrame();
    w.DefineSprite(3, three);
    w.PlaceObject2(1, 1, nullptr, nullptr, nullptr);
    w.PlaceObject2(2, 2, nullptr, nullptr, nullptr);
    w.ShowFrame();
    Stage stage(w.Finish(false));
    SObject* first = stage.At(1);
    ASSERT_NE(first->m_thread, nullptr);
    ASSERT_NE(first->FindChild(1), nullptr);
    EXPECT_EQ(first->FindChild(1)->m_thread, nullptr);
    SObject* second = stage.At(2);
    ASSERT_NE(second->m_thread, nullptr);
    SObject* third = second->FindChild(1);
    ASSERT_NE(third->m_thread, nullptr);
    ASSERT_NE(third->FindChild(1), nullptr);
    EXPECT_EQ(third->FindChild(1)->m_character, second->m_character);
    EXPECT_EQ(third->FindChild(1)->m_thread, nullptr);
    stage.movie.AdvanceFrame();
}

TEST(SpriteClipsTest, SpritesNestedTooDeepGetNoTimeline) {
    // Sprite n places sprite n + 1, two levels more than timelines may nest.
    constexpr int32_t kLevels = ScriptThread::kMaxSpriteNesting + 2;
    DwzWriter w(8, SRECT{0, 100, 0, 100}, 12 << 8);
    for (int32_t id = kLevels; id >= 1; --id) {
        DwzWriter sprite(8, SRECT{}, 0);
        if (id < kLevels) sprite.PlaceObject2(1, id + 1, nullptr, nullptr, nullptr);
        sprite.ShowFrame();
        w.DefineSprite(static_cast<uint16_t>(id), sprite);
    }
    w.PlaceObject2(1, 1, nullptr, nullptr, nullptr);
    w.ShowFrame();
    Stage stage(w.Finish(false));
    int32_t timelines = 0;
    for (SObject* o = stage.At(1); o != nullptr; o = o->FindChild(1)) timelines += o->m_thread != nullptr;
    EXPECT_EQ(timelines, ScriptThread::kMaxSpriteNesting);
}

TEST(SpriteClipsTest, TheButtonCharacterKeepsItsRecords) {
    Stage stage(SpriteClipsMovie());
    SCharacter* button = stage.movie.FindCharacter(S::kButtonId);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->type, SCharacter::kButton);
    EXPECT_EQ(button->tagCode, kTagDefineButton2);
    EXPECT_FALSE(button->trackAsMenu);
    ASSERT_NE(stage.At(3), nullptr);
    EXPECT_EQ(stage.At(3)->m_type, SCharacter::kButton);
    EXPECT_EQ(stage.At(3)->m_thread, nullptr);

    // The data starts at the offset to the first condition record, then the state records.
    SParser p;
    p.Attach(button->data, 0, button->dataLength);
    int32_t conditions = p.GetWord();
    const uint8_t states[] = {kButtonStateUp | kButtonStateOver | kButtonStateDown,
                              kButtonStateHitTest | kButtonHasFilterList};
    for (uint8_t want : states) {
        EXPECT_EQ(p.GetByte(), want);
        EXPECT_EQ(p.GetWord(), S::kSquareId);
        p.GetWord();
        GeomMatrix m;
        p.GetMatrix(&m);
        ColorTransformRecord cx;
        p.GetColorTransform(&cx, true);
        if (want & kButtonHasFilterList) {
            EXPECT_EQ(p.GetByte(), 1);
            EXPECT_EQ(p.GetByte(), kFilterGlow);
            p.SkipBytes(15);
        }
    }
    EXPECT_EQ(p.GetByte(), 0);
    EXPECT_EQ(p.Pos(), conditions);
    EXPECT_EQ(p.GetWord(), 0);
    EXPECT_EQ(p.GetWord() >> kButtonKeyCodeShift, 'A');
    EXPECT_EQ(p.GetByte(), kStop);
    EXPECT_FALSE(p.Failed());
}

TEST(SpriteClipsTest, BytecodeTagsGoToTheScriptHostOnce) {
    RecordingHost host;
    Stage stage(SpriteClipsMovie(), &host);
    const std::vector<uint8_t> block = {0x10, 0x00, 0x2E, 0x00};
    ASSERT_EQ(host.blocks.size(), 1u);
    EXPECT_EQ(host.blocks[0], std::make_pair(block, false));  // frame 0's block asks for lazy start
    EXPECT_EQ(host.deferredRuns, 1);
    stage.movie.AdvanceFrame();
    ASSERT_EQ(host.blocks.size(), 2u);
    EXPECT_EQ(host.blocks[1], std::make_pair(block, true));
    EXPECT_EQ(host.deferredRuns, 2);
    // Frames walked again, by looping or seeking, do not run their blocks again.
    stage.movie.AdvanceFrame();
    stage.movie.AdvanceFrame();
    stage.movie.GotoFrame(1);
    stage.movie.GotoFrame(0);
    EXPECT_EQ(host.blocks.size(), 2u);
    EXPECT_EQ(host.deferredRuns, 2);

    EXPECT_EQ(stage.movie.GetToplevel(), host.toplevel);
    EXPECT_EQ(host.askedFor, &stage.movie);
    ASSERT_NE(stage.At(2), nullptr);
    EXPECT_EQ(stage.At(2)->m_thread->GetToplevel(), host.toplevel);  // a sprite's is its movie's
    stage.movie.SetScriptHost(nullptr);
    EXPECT_EQ(stage.movie.GetToplevel(), nullptr);
}

}  // namespace

namespace {

// Tags too short for their own fields: the parser would read on into the next tags.
TEST(SpriteClipsTest, TagsShorterThanTheirFieldsHandNothingOn) {
    RecordingHost host;
    DwzWriter w(8, SRECT{0, 100, 0, 100}, 12 << 8);
    w.Tag(kTagDoAbc, {0x01});
    w.Tag(kTagDefineSprite, {0x05, 0x00});                      // no frame count
    w.Tag(kTagDefineShape3, {0x06});                            // half an id
    w.Tag(kTagPlaceObject2, {kPlaceHasCharacter, 0x01, 0x00});  // no character id
    w.ShowFrame();
    w.Tag(kTagRemoveObject2, {0x01});
    w.ShowFrame();
    w.PlaceObject2(1, 5, nullptr, nullptr, nullptr);
    w.ShowFrame();
    Stage stage(w.Finish(false), &host);
    EXPECT_TRUE(host.blocks.empty());
    SCharacter* sprite = stage.movie.FindCharacter(5);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->data, nullptr);
    EXPECT_EQ(stage.display.CountChildren(stage.display.Root()), 0);
    stage.movie.AdvanceFrame();
    stage.movie.AdvanceFrame();
    // A sprite without its tag list is placed without a timeline.
    ASSERT_NE(stage.At(1), nullptr);
    EXPECT_EQ(stage.At(1)->m_thread, nullptr);
    EXPECT_EQ(stage.movie.CountChildTimelines(), 0);
    EXPECT_EQ(stage.movie.LoadStatus(), 0);
}

}  // namespace

namespace {

// A sprite with the three button-state frames and a press handler among its clip actions.
std::vector<uint8_t> ClipUsedAsButton(uint8_t version) {
    DwzWriter w(version, SRECT{0, 100, 0, 100}, 12 << 8);
    DwzWriter states(version, SRECT{}, 0);
    for (const char* label : {"_up", "_over", "_down"}) {
        states.FrameLabel(label);
        states.ShowFrame();
    }
    w.DefineSprite(1, states);
    DwzPlacement place;
    place.depth = 1;
    place.id = 1;
    place.clipActions = {{0x400, 0, AssembleActions("stop").bytes}};  // press
    w.PlaceObject2(place);
    w.ShowFrame();
    return w.Finish(false);
}

TEST(SpriteClipsTest, AClipUsedAsAButtonMovesToItsStateFrames) {
    struct Case {
        uint32_t event;
        int32_t frame;
        bool ran;
    };
    const Case cases[] = {
        {0x400, 2, true},     // press: "_down"
        {0x2000, 1, false},   // roll over: "_over"
        {0x4000, 0, false},   // roll out: "_up"
        {0x10000, 1, false},  // drag out: "_over"
        {0x1, 1, false},      // load: no state, the clip stays
    };
    Stage stage(ClipUsedAsButton(6));
    ScriptThread* clip = stage.At(1)->m_thread;
    ASSERT_NE(clip, nullptr);
    clip->StopPlay();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        EXPECT_EQ(clip->SendEvent(c.event, 0), c.ran);
        EXPECT_EQ(clip->CurrentFrame(), c.frame);
    }
    // Before version 6 the clip stays where it is.
    Stage old(ClipUsedAsButton(5));
    ScriptThread* oldClip = old.At(1)->m_thread;
    oldClip->StopPlay();
    EXPECT_TRUE(oldClip->SendEvent(0x400, 0));
    EXPECT_EQ(oldClip->CurrentFrame(), 0);
}

}  // namespace

namespace {

// The class-binding tag: each entry once with its character (none for the main timeline);
// entries of undefined characters are skipped, an entry cut by the tag's end is not read, and a
// refused binding keeps that frame's deferred scripts from running.
TEST(SpriteClipsTest, ClassBindingsReachTheHostOnce) {
    DwzWriter w(10, SRECT{0, 100, 0, 100}, 12 << 8);
    DwzShapeWriter shape(kTagDefineShape3);
    shape.SetFill0(shape.AddSolidFill(0xFF00FF00));
    shape.MoveTo(0, 0);
    shape.LineTo(20, 0);
    shape.LineTo(20, 20);
    shape.LineTo(0, 0);
    w.DefineShape(kTagDefineShape3, 1, SRECT{0, 20, 0, 20}, shape);
    w.DoAbc(0, "a", {0x10, 0x00, 0x2E, 0x00});
    // Main timeline, shape 1, an undefined character 9, then an entry without its terminator.
    w.Tag(kTagSymbolClass, {0x04, 0x00, 0x00, 0x00, 'M', 0,    0x01, 0x00, 'p', '.', 'S',
                            0,    0x09, 0x00, 'X',  0,   0x01, 0x00, 'C',  'u', 't'});
    w.ShowFrame();
    w.DoAbc(0, "b", {0x10, 0x00, 0x2E, 0x00});
    w.Tag(kTagSymbolClass, {0x01, 0x00, 0x00, 0x00, 'N', 'o', 0});
    w.ShowFrame();
    RecordingHost host;
    host.refuse = "No";
    Stage stage(w.Finish(false), &host);
    using Bindings = std::vector<std::pair<int32_t, std::string>>;
    EXPECT_EQ(host.bindings, (Bindings{{0, "M"}, {1, "p.S"}}));
    EXPECT_EQ(host.deferredRuns, 1);
    stage.movie.AdvanceFrame();
    EXPECT_EQ(host.bindings, (Bindings{{0, "M"}, {1, "p.S"}, {0, "No"}}));
    EXPECT_EQ(host.deferredRuns, 1);
    // Looping back walks the first frame again without binding its classes again.
    stage.movie.AdvanceFrame();
    EXPECT_EQ(host.bindings.size(), 3u);
    stage.movie.SetScriptHost(nullptr);
}

// While a timeline draws a frame its root object tops its display list's frame stack: the movie's
// second frame runs its block and places a clip, which draws its first frame inside the movie's.
struct FrameTops {
    DisplayList* display = nullptr;
    std::vector<std::pair<ScriptThread*, SObject*>> seen;  // the timeline running, the stack's top
    static void Entry(void* context, ScriptThread* thread, const uint8_t*, int32_t) {
        auto* self = static_cast<FrameTops*>(context);
        self->seen.emplace_back(thread, self->display->GetFrameStackTop(0));
    }
};

TEST(SpriteClipsTest, TheTimelineDrawingAFrameTopsTheFrameStack) {
    constexpr uint16_t kClipId = 5;
    DwzWriter sprite(8, SRECT{}, 0);
    sprite.DoAction({kStop, 0});
    sprite.ShowFrame();
    DwzWriter movie(8, SRECT{0, 2000, 0, 2000}, 12 << 8);
    movie.DefineSprite(kClipId, sprite);
    movie.ShowFrame();
    movie.DoAction({kPlay, 0});
    movie.PlaceObject2(1, kClipId, nullptr, nullptr, nullptr);
    movie.ShowFrame();
    movie.ShowFrame();
    const std::vector<uint8_t> bytes = movie.Finish(false);

    Stage stage(bytes);
    FrameTops tops;
    tops.display = &stage.display;
    stage.movie.SetActionEntry(&FrameTops::Entry, &tops);
    EXPECT_EQ(stage.display.GetFrameStackTop(0), nullptr) << "no frame is being drawn";
    stage.movie.AdvanceFrame();
    SObject* clip = stage.At(1);
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(clip->m_thread, nullptr);
    EXPECT_EQ(stage.display.GetFrameStackTop(0), nullptr) << "every frame drawn is popped";
    ASSERT_FALSE(tops.seen.empty());
    for (const auto& [thread, top] : tops.seen) {
        ASSERT_NE(thread, nullptr);
        EXPECT_NE(top, nullptr);
        EXPECT_EQ(top, thread->RootObject()) << "the running timeline's own object tops the stack";
    }
    EXPECT_TRUE(std::any_of(tops.seen.begin(), tops.seen.end(), [&](const auto& seen) {
        return seen.first == clip->m_thread;
    })) << "the clip's own frame ran";

    // Nested pushes: the innermost answers, for objects on the list and through the player for
    // objects on none; an object that goes reads as null while it is still on the stack.
    SObject* outer = stage.display.Root();
    auto* inner = new SObject(&stage.player, &stage.display);
    stage.display.PushDrawingFrame(outer);
    stage.display.PushDrawingFrame(inner);
    EXPECT_EQ(stage.display.GetFrameStackTop(0), inner);
    EXPECT_EQ(clip->GetDrawingFrameOwner(), inner);
    delete inner;
    EXPECT_EQ(stage.display.GetFrameStackTop(0), nullptr);
    stage.display.PopDrawingFrame();
    EXPECT_EQ(stage.display.GetFrameStackTop(0), outer);
    stage.display.PopDrawingFrame();
    EXPECT_EQ(clip->GetDrawingFrameOwner(), nullptr);
}

}  // namespace
