// Calls the legacy natives with arbitrary arguments: the first bytes pick the content version,
// the class (from the engine's geometry, colour, sound, clip, button, input and global-function
// classes), the method id, the receiver and whether the call constructs; the rest are arguments
// (numbers, texts, clip references, objects, transforms). The calls run on a small movie with
// nested clips and a named button, then its queued blocks, drags and requests are run and
// released.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "NoLocalConnectionBlocks.h"
#include "PrivateFileRoot.h"
#include "core/PlatformKeyEvent.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/CorePlayerInstall.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/DwzRecords.h"
#include "dwz/DwzWriter.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/GCHeap.h"

namespace {

void Quiet(void*, const std::string&) {}

constexpr uint32_t kClasses[] = {100,  200,  3,    102,  9,    2,    1105, 1106, 700, 900, 500, 1101, 1102, 1103,
                                 1107, 1108, 1109, 1110, 1111, 1112, 1100, 901,  800, 5,   600, 105,  103};
// Reaps of the zero-count table: often, so that what natives keep meets them.
constexpr uint32_t kReapEvery = 16;
constexpr uint32_t kBitmapDataClass = 1100;
constexpr uint32_t kKeyClass = 800;
constexpr uint32_t kButtonClass = 105;
constexpr uint32_t kDateClass = 103;
constexpr int32_t kDateConstructor = 256;
constexpr int32_t kMaxArgs = 6;

// The root places "a" holding "b"; "b" shows a box and has three frames.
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
        DwzWriter outer(8, SRECT{}, 0);
        const std::string a = "a", b = "b";
        outer.PlaceObject2(1, 2, nullptr, nullptr, &b);
        outer.ShowFrame();
        movie.DefineSprite(3, outer);
        movie.PlaceObject2(1, 3, nullptr, nullptr, &a);
        // "btn", a button of the box, beside "a".
        DwzButtonRecord record;
        record.states = kButtonStateUp | kButtonStateHitTest;
        record.id = 1;
        record.depth = 1;
        movie.DefineButton2(4, false, {record}, {});
        const std::string btn = "btn";
        movie.PlaceObject2(2, 4, nullptr, nullptr, &btn);
        movie.ShowFrame();
        return movie.Finish(false);
    }();
    return bytes;
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_at < m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    double Number() {
        double d = 0;
        if (m_size - m_at >= sizeof d) {
            std::memcpy(&d, m_data + m_at, sizeof d);
            m_at += sizeof d;
        }
        return d;
    }
    std::string Text() {
        const size_t n = std::min<size_t>(Byte(), m_size - m_at);
        std::string s(reinterpret_cast<const char*>(m_data + m_at), n);
        m_at += n;
        return s;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

ScriptAtom Construct(ActionInterpreter& in, ScriptThread* thread, uint32_t classId, int32_t methodId) {
    in.CallOnStack(ScriptAtom::Undefined(), thread, "", 0, true, CreateNativeFunction(&in, classId, methodId, true));
    return in.PopStack();
}

// A small BitmapData: its sides, transparency and fill from the input.
ScriptAtom NewBitmap(ActionInterpreter& in, ScriptThread* thread, Reader& r) {
    in.PushStack(in.NewNumber(r.Number()));
    in.PushStack(ScriptAtom::FromBoolean(r.Byte() % 2 == 1));
    in.PushStack(in.NewNumber(1 + r.Byte() % 24));
    in.PushStack(in.NewNumber(1 + r.Byte() % 24));
    in.CallOnStack(ScriptAtom::Undefined(), thread, "", 4, true, CreateNativeFunction(&in, kBitmapDataClass, 0, true));
    return in.PopStack();
}

ScriptAtom Value(ActionInterpreter& in, ScriptThread* thread, ScriptPlayer& movie, Reader& r) {
    switch (r.Byte() % 12) {
    case 0: return in.NewNumber(r.Number());
    case 1: return in.NewNumber(static_cast<int8_t>(r.Byte()));
    case 2: return in.NewString(r.Text());
    case 3: {
        ScriptThread* clip = in.FindTarget(&movie, r.Byte() % 2 == 0 ? "/a" : "/a/b");
        return clip != nullptr ? in.ClipAtom(clip) : ScriptAtom::Undefined();
    }
    case 4: return ScriptAtom::FromObjectPtr(in.NewObject());
    case 5: return ScriptAtom::Null();
    case 6: return ScriptAtom::FromBoolean(r.Byte() % 2 == 1);
    case 7: return Construct(in, thread, 1105, 0);
    case 8: {
        // An array of a few numbers (matrices, gradient entries).
        ScriptObject* array = in.NewArray();
        for (int n = r.Byte() % 24; n > 0; --n) array->AppendElement(&in, in.NewNumber(r.Number()));
        return ScriptAtom::FromObjectPtr(array);
    }
    case 9: return NewBitmap(in, thread, r);
    case 10: {
        // A rectangle or a point: members from signed bytes, some left out.
        ScriptObject* o = in.NewObject();
        const uint8_t present = r.Byte();
        const char* const names[] = {"x", "y", "width", "height", "a", "b", "c", "d", "tx", "ty"};
        for (int i = 0; i < 10; ++i)
            if (present & (1 << (i % 8)))
                in.SetMember(ScriptAtom::FromObjectPtr(o), names[i], in.NewNumber(static_cast<int8_t>(r.Byte())));
        return ScriptAtom::FromObjectPtr(o);
    }
    default: return ScriptAtom::Undefined();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetPlayerTraceObserver([](const char*) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UsePrivateFileRoot();
    if (size < 5 || size > (1u << 12)) return 0;
    Reader r(data, size);
    const int32_t version = 5 + r.Byte() % 6;
    const uint32_t classId = kClasses[r.Byte() % std::size(kClasses)];
    const int32_t methodId = static_cast<int16_t>(r.Byte() | (r.Byte() << 8));
    const uint8_t how = r.Byte();
    if (zvm::GCHeap::instance() == nullptr) zvm::GCHeap::init(zvm::GCHeapConfig());
    InstallCorePlayerHooks();
    ActionPlayer player;
    KeepOffLocalConnectionBlocks(&player);
    ActionInterpreter& in = player.Interpreter();
    in.SetTraceSink(&Quiet, nullptr);
    in.SetActionBudget(20000);
    // Reaps of the zero-count table come often, each checked against a full mark.
    in.Heap().SetMinReapEntries(kReapEvery);
    const std::vector<uint8_t>& movieBytes = ClipMovie();
    ScriptPlayer& movie = *player.RootMovie();
    movie.SetExpectedLength(static_cast<int32_t>(movieBytes.size()));
    movie.PushData(movieBytes.data(), static_cast<int32_t>(movieBytes.size()), 1);
    movie.FinishData();
    movie.SetDataComplete(true, static_cast<uint8_t>(version));
    ScriptThread* thread = in.FindTarget(&movie, "/a");
    // Key reads the last key the player was given: a special key's kind or a character.
    if (classId == kKeyClass) {
        const uint8_t key = r.Byte();
        player.HandleKeyEvent(
            PlatformKeyEvent(key & 0x7F, (key & 0x80) != 0, false, false, false, false, false, false, false, 0), true);
    }
    ScriptAtom receiver;
    switch (how % 5) {
    case 0: receiver = in.ClipAtom(thread != nullptr ? thread : &movie); break;
    case 1:
        receiver = classId == kButtonClass ? in.GetMember(in.ClipAtom(&movie), "btn")
                                           : ScriptAtom::FromObjectPtr(in.NewObject());
        break;
    case 2: receiver = Construct(in, thread, classId, methodId); break;
    case 3:
        receiver = classId == kBitmapDataClass ? NewBitmap(in, thread, r)
                                               : Construct(in, thread, classId,
                                                           classId == 500          ? 17
                                                           : classId == kDateClass ? kDateConstructor
                                                                                   : 0);
        break;
    default: break;
    }
    std::vector<ScriptAtom> args;
    while (r.More() && args.size() < kMaxArgs) args.push_back(Value(in, thread, movie, r));
    for (auto it = args.rbegin(); it != args.rend(); ++it) in.PushStack(*it);
    in.CallOnStack(receiver, thread, "", static_cast<int32_t>(args.size()), (how & 0x80) != 0,
                   CreateNativeFunction(&in, classId, methodId, false));
    in.PopStack();
    player.DoActions(0);
    player.StopDrag();
    player.DoURLRequests(1);
    return 0;
}
