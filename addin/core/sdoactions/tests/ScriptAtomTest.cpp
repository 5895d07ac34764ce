// The value's own operations: strings made by the content version's text rule, the setters' and
// the barrier's counted stores, the text of a value, objects handed to running code only where it
// may reach them, and clip references with the display objects behind them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "LegacyCode.h"
#include "MoviePlay.h"
#include "PlayerTraceLines.h"
#include "TwoDomains.h"
#include "core/Security/SecurityContext.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptAtomBox.h"
#include "core/sdoactions/ScriptCounted.h"
#include "core/sdoactions/ScriptObject.h"
#include "platform/PlatformEncoding.h"

namespace {

constexpr int32_t kCodePageVersion = 5;
constexpr int32_t kUtf8Version = 6;

std::vector<uint8_t> EmptyMovie() {
    DwzWriter movie(8, SRECT{0, 2000, 0, 2000}, 12 << 8);
    movie.ShowFrame();
    return movie.Finish(false);
}

// The system's code page is Latin while one lives.
struct LatinSystemEncoding {
    LatinSystemEncoding() { SetSystemEncodingForTesting("ISO-8859-1"); }
    ~LatinSystemEncoding() { SetSystemEncodingForTesting(nullptr); }
    LatinSystemEncoding(const LatinSystemEncoding&) = delete;
    LatinSystemEncoding& operator=(const LatinSystemEncoding&) = delete;
};

TEST(ScriptAtomTest, StringsFollowTheContentVersionsTextRule) {
    const LatinSystemEncoding latin;
    ActionInterpreter in;
    const ScriptAtom before = ScriptAtom::Null();
    struct Case {
        const char* what;
        std::function<void(ScriptAtom*)> make;
        bool keepsWord;           // the word is left as it was (null)
        bool undefined;           // the word becomes undefined
        std::string utf8;         // else a string of this text
        bool legacy;              // marked as the code page's text
        std::string ownEncoding;  // what ToUTF8 gives
    };
    const Case cases[] = {
        {"a null C text of version 5 leaves the word",
         [&](ScriptAtom* a) { a->FromCString(&in, nullptr, kCodePageVersion); }, true, false, "", false, ""},
        {"a null C text of version 6 is the empty string",
         [&](ScriptAtom* a) { a->FromCString(&in, nullptr, kUtf8Version); }, false, false, "", false, ""},
        {"the code page's bytes of version 5 are converted",
         [&](ScriptAtom* a) { a->FromCString(&in, "\xE9t\xE9", kCodePageVersion); }, false, false, "\xC3\xA9t\xC3\xA9",
         true, "\xE9t\xE9"},
        {"UTF-8 of version 6 stays as it is",
         [&](ScriptAtom* a) { a->FromCString(&in, "\xC3\xA9t\xC3\xA9", kUtf8Version); }, false, false,
         "\xC3\xA9t\xC3\xA9", false, "\xC3\xA9t\xC3\xA9"},
        {"a buffer of version 5", [&](ScriptAtom* a) { a->FromStringBuffer(&in, "caf\xE9", kCodePageVersion); }, false,
         false, "caf\xC3\xA9", true, "caf\xE9"},
        {"a buffer of version 7", [&](ScriptAtom* a) { a->FromStringBuffer(&in, "plain", 7); }, false, false, "plain",
         false, "plain"},
        {"SetStringN of a null text and version 5 leaves undefined",
         [&](ScriptAtom* a) { a->SetStringN(&in, nullptr, kCodePageVersion); }, false, true, "", false, ""},
        {"SetStringN of a null text and version 6 stores the empty string",
         [&](ScriptAtom* a) { a->SetStringN(&in, nullptr, kUtf8Version); }, false, false, "", false, ""},
        {"SetStringN of a text", [&](ScriptAtom* a) { a->SetStringNInHeap(&in, "x\xE9", kCodePageVersion); }, false,
         false, "x\xC3\xA9", true, "x\xE9"},
        {"SetStringBuffer", [&](ScriptAtom* a) { a->SetStringBufferInHeap(&in, "ab", kUtf8Version); }, false, false,
         "ab", false, "ab"},
    };
    for (const Case& c : cases) {
        ScriptAtom a = before;
        c.make(&a);
        if (c.keepsWord) {
            EXPECT_EQ(a, before) << c.what;
            continue;
        }
        if (c.undefined) {
            EXPECT_TRUE(a.IsUndefined()) << c.what;
            continue;
        }
        ASSERT_EQ(a.GetKind(), ScriptAtom::kString) << c.what;
        EXPECT_EQ(a.GetString16()->text, c.utf8) << c.what;
        EXPECT_EQ(a.GetString16()->legacyEncoded, c.legacy) << c.what;
        EXPECT_EQ(a.ToUTF8(), c.ownEncoding) << c.what;
        EXPECT_EQ(a.ToUTF8Cached(), c.utf8) << c.what;
    }
    // Every empty text is the one shared empty string.
    ScriptAtom first, second;
    first.FromCString(&in, "", kUtf8Version);
    second.FromStringBuffer(&in, std::string(), kCodePageVersion);
    EXPECT_EQ(first, second);
}

TEST(ScriptAtomTest, TextOfOtherValuesIsEmptyWithAnAssertion) {
    ActionInterpreter in;
    const ScriptAtom others[] = {
        ScriptAtom::Undefined(),      ScriptAtom::Null(), ScriptAtom::FromBoolean(true),
        ScriptAtom::FromInlineInt(7), in.NewNumber(0.5),  ScriptAtom::FromObjectPtr(in.NewObject())};
    for (const ScriptAtom& a : others) {
        for (const bool cached : {false, true}) {
            PlayerTraceLines trace;
            EXPECT_EQ(cached ? a.ToUTF8Cached() : a.ToUTF8(), "") << a.word;
            EXPECT_TRUE(trace.Has("Assert failed: ")) << a.word;
        }
    }
}

TEST(ScriptAtomTest, OnlyANameWithTextIsANonEmptyName) {
    ActionInterpreter in;
    ScriptAtom bound = in.Heap().Name("n");
    bound.SetBinding(in.Heap(), in.Heap().Name("_level0:n"));
    const struct {
        const char* what;
        ScriptAtom value;
        bool nonEmptyName;
    } cases[] = {
        {"a name", in.Heap().Name("a"), true},
        {"the empty name", in.Heap().Name(""), false},
        {"a string of the same text", in.NewString("a"), false},
        {"a number", ScriptAtom::FromInlineInt(1), false},
        {"undefined", ScriptAtom::Undefined(), false},
        {"a bound name, read through", bound, true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.IsNonEmptyName(), c.nonEmptyName) << c.what;
}

// Each setter lets the counted object the word held go before it stores; what it stores is the
// value the From... forms make.
TEST(ScriptAtomTest, SettersLetTheOldValueGoAndStoreTheNewOne) {
    ActionInterpreter in;
    const ScriptString* text = in.NewString("s").GetString16();
    struct Case {
        const char* what;
        std::function<void(ScriptAtom*)> set;
        std::function<bool(ScriptAtom)> stored;
    };
    const Case cases[] = {
        {"SetNull", [](ScriptAtom* a) { a->SetNull(); }, [](ScriptAtom a) { return a.word == ScriptAtom::kNullWord; }},
        {"SetBoolean", [](ScriptAtom* a) { a->SetBoolean(true); },
         [](ScriptAtom a) { return a.word == ScriptAtom::kTrueWord; }},
        {"SetInt inline", [&](ScriptAtom* a) { a->SetInt(&in, ScriptAtom::kIntMax); },
         [](ScriptAtom a) { return a.Tag() == ScriptAtom::kInteger && a.GetInt() == ScriptAtom::kIntMax; }},
        {"SetInt boxed", [&](ScriptAtom* a) { a->SetInt(&in, ScriptAtom::kIntMax + 1); },
         [](ScriptAtom a) { return a.Tag() == ScriptAtom::kNumber && a.GetNumber() == ScriptAtom::kIntMax + 1.0; }},
        {"SetNumber of -0", [&](ScriptAtom* a) { a->SetNumber(&in, -0.0); },
         [](ScriptAtom a) { return a.word == ScriptAtom::FromInlineInt(0).word; }},
        {"SetNumberInHeap", [&](ScriptAtom* a) { a->SetNumberInHeap(&in, 0.5); },
         [](ScriptAtom a) { return a.Tag() == ScriptAtom::kNumber && a.GetNumber() == 0.5; }},
        {"SetString16", [&](ScriptAtom* a) { a->SetString16InHeap(text); },
         [&](ScriptAtom a) { return a.GetKind() == ScriptAtom::kString && a.GetString16() == text; }},
        {"SetStringN of a null text, version 5", [&](ScriptAtom* a) { a->SetStringN(&in, nullptr, kCodePageVersion); },
         [](ScriptAtom a) { return a.IsUndefined(); }},
        {"SetObjectInHeap of null", [](ScriptAtom* a) { a->SetObjectInHeap(nullptr); },
         [](ScriptAtom a) { return a.IsUndefined(); }},
        {"SetNewObject", [&](ScriptAtom* a) { a->SetNewObject(&in); },
         [](ScriptAtom a) { return a.IsObject() && !a.GetObject()->IsArray() && a.GetObject()->RefCount() == 1; }},
        {"SetNewArray", [&](ScriptAtom* a) { a->SetNewArray(&in); },
         [&](ScriptAtom a) {
             return a.IsObject() && a.GetObject()->IsArray() && a.GetObject()->RefCount() == 1 &&
                    a.GetObject()->GetLength(&in) == 0;
         }},
    };
    for (const Case& c : cases) {
        ScriptObject* old = in.NewObject();
        ScriptAtom slot;
        slot.Assign(ScriptAtom::FromObjectPtr(old));
        ASSERT_EQ(old->RefCount(), 1u);
        c.set(&slot);
        EXPECT_EQ(old->RefCount(), 0u) << c.what;
        EXPECT_TRUE(old->InTable()) << c.what;
        EXPECT_TRUE(c.stored(slot)) << c.what << ": " << slot.word;
        slot.SetUndefined();
    }
}

// The barrier counts as Assign does, step for step: the old value let go, the new one counted,
// a store of what the slot holds changing nothing.
TEST(ScriptAtomTest, WriteBarrierCountsAsAssignDoes) {
    ActionInterpreter in;
    ScriptObject* holder = in.NewObject();
    ScriptObject* o = in.NewObject();
    ScriptObject* p = in.NewObject();
    ScriptAtomBox* box = in.Heap().NewBox();
    const ScriptAtom O = ScriptAtom::FromObjectPtr(o), P = ScriptAtom::FromObjectPtr(p);
    const ScriptAtom B = ScriptAtom::FromWord(reinterpret_cast<uint64_t>(box) | ScriptAtom::kBoundTag);
    const struct {
        ScriptAtom value;
        uint32_t oCount, pCount, boxCount;
    } steps[] = {
        {O, 1, 0, 0}, {O, 1, 0, 0},
        {P, 0, 1, 0}, {B, 0, 0, 1},
        {B, 0, 0, 1}, {in.NewNumber(0.5), 0, 0, 0},
        {P, 0, 1, 0}, {ScriptAtom::Undefined(), 0, 0, 0},
    };
    ScriptAtom barrierSlot, assignedSlot;
    ScriptAtom other;  // o counted once elsewhere: its count never falls below that
    other.Assign(O);
    int step = 0;
    for (const auto& s : steps) {
        ScriptAtom::WriteBarrier(&in.Heap(), holder, &barrierSlot, s.value);
        EXPECT_EQ(barrierSlot, s.value) << "step " << step;
        EXPECT_EQ(o->RefCount(), 1 + s.oCount) << "step " << step;
        EXPECT_EQ(p->RefCount(), s.pCount) << "step " << step;
        EXPECT_EQ(box->RefCount(), s.boxCount) << "step " << step;
        EXPECT_EQ(p->InTable(), s.pCount == 0) << "step " << step;
        // The same store through Assign counts the same again.
        assignedSlot.Assign(s.value);
        EXPECT_EQ(o->RefCount(), 1 + 2 * s.oCount) << "step " << step;
        EXPECT_EQ(p->RefCount(), 2 * s.pCount) << "step " << step;
        EXPECT_EQ(box->RefCount(), 2 * s.boxCount) << "step " << step;
        assignedSlot.SetUndefined();
        ++step;
    }
    other.SetUndefined();
    EXPECT_EQ(o->RefCount(), 0u);
    EXPECT_TRUE(o->InTable());
}

// Records what FromObject gives for each object while code of the running context traces.
struct HandOutProbe {
    ActionInterpreter* in = nullptr;
    std::vector<ScriptObject*> objects;
    std::vector<ScriptAtom> seen;
    static void Sink(void* probe, const std::string&) {
        auto* self = static_cast<HandOutProbe*>(probe);
        for (ScriptObject* o : self->objects) {
            ScriptAtom a;
            a.FromObject(self->in, o);
            self->seen.push_back(a);
        }
    }
};

TEST(ScriptAtomTest, FromObjectHandsOutOnlyWhatTheRunningCodeMayReach) {
    using namespace legacycode;
    enum Owner { kOwnersObject, kGuestsObject, kObjectOfNoContext };
    struct Case {
        const char* what;
        int32_t guestVersion;
        bool ownerGrantsGuest;
        Owner owner;
        bool handedOut;
    };
    const Case cases[] = {
        {"another domain's object", 8, false, kOwnersObject, false},
        {"another domain's object, granted", 8, true, kOwnersObject, true},
        {"the running context's own object", 8, false, kGuestsObject, true},
        {"an object of no context", 8, false, kObjectOfNoContext, true},
        {"another domain's object to content without domains", 5, false, kOwnersObject, true},
    };
    for (const Case& c : cases) {
        MoviePlay play(EmptyMovie());
        const TwoDomains domains(play.player, c.guestVersion);
        ASSERT_TRUE(domains.Ok());
        if (c.ownerGrantsGuest) domains.own->grants.push_back(DomainGrant::Named("http://www.guest.example", false));
        ActionInterpreter& in = play.in();
        ScriptObject* o = in.NewObject();
        o->m_context = c.owner == kOwnersObject ? domains.own : c.owner == kGuestsObject ? domains.guest : nullptr;
        HandOutProbe probe{&in, {o}, {}};
        in.SetSecurityContext(domains.guest, nullptr);
        in.SetTraceSink(&HandOutProbe::Sink, &probe);
        PlayerTraceLines trace;
        play.RunOutside(Trace(Str("probe")));
        ASSERT_EQ(probe.seen.size(), 1u) << c.what;
        EXPECT_EQ(probe.seen[0], c.handedOut ? ScriptAtom::FromObjectPtr(o) : ScriptAtom::Undefined()) << c.what;
        EXPECT_EQ(trace.Has("SecurityContext is NULL"), c.owner == kObjectOfNoContext) << c.what;
    }
}

TEST(ScriptAtomTest, AClipsObjectBecomesAReferenceToItsClipThroughOneHandle) {
    using namespace legacycode;
    MoviePlay play(EmptyMovie());
    ActionInterpreter& in = play.in();
    play.Run("", CallMethod("_root", "createEmptyMovieClip", {Str("c"), Num(1)}) + "pop\n");
    SObject* shown = play.Object("c");
    ASSERT_NE(shown, nullptr);

    // The clip's object and handle are made on first use; every reference after names the same.
    ScriptAtom first, second, ofObject;
    first.FromMovieClip(&in, shown);
    second.FromMovieClip(&in, shown->m_thread);
    ASSERT_TRUE(first.IsClip());
    EXPECT_EQ(first, second);
    ScriptObject* clipObject = in.ClipObject(shown->m_thread);
    ofObject.FromObject(&in, clipObject);
    EXPECT_EQ(ofObject, first);
    EXPECT_EQ(in.ClipAtom(shown->m_thread), first);

    // The display object behind a reference or the clip's object; none behind other values.
    ScriptAtom plain;
    plain.NewObject(&in);
    ScriptAtom array;
    array.NewArray(&in);
    EXPECT_TRUE(array.IsObject() && array.GetObject()->IsArray());
    const struct {
        const char* what;
        ScriptAtom value;
        SObject* shown;
    } cases[] = {
        {"a clip reference", first, shown},       {"the clip's object", ScriptAtom::FromObjectPtr(clipObject), shown},
        {"a plain object", plain, nullptr},       {"a number", ScriptAtom::FromInlineInt(3), nullptr},
        {"a string", in.NewString("c"), nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.ToDisplayObject(&in), c.shown) << c.what;

    // No clip: undefined, with an assertion.
    PlayerTraceLines trace;
    ScriptAtom none = ScriptAtom::Null();
    none.FromMovieClip(&in, static_cast<SObject*>(nullptr));
    EXPECT_TRUE(none.IsUndefined());
    EXPECT_TRUE(trace.Has("Assert failed: "));
}

// A clip's object belongs to the clip's movie, also when code of another context (granted) made
// the clip and so first asked for its object.
TEST(ScriptAtomTest, AClipsObjectTakesItsMoviesContextWhoeverAskedFirst) {
    using namespace legacycode;
    MoviePlay play(EmptyMovie());
    const TwoDomains domains(play.player, 8);
    ASSERT_TRUE(domains.Ok());
    domains.own->grants.push_back(DomainGrant::Named("http://www.guest.example", false));
    ActionInterpreter& in = play.in();
    in.SetSecurityContext(domains.guest, nullptr);
    play.RunOutside(CallMethod("_level0", "createEmptyMovieClip", {Str("made"), Num(1)}) + "pop\n");
    ScriptThread* made = in.FindTarget(&play.movie(), "made");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(in.ClipObject(made)->m_context, domains.own);
}

}  // namespace
