// Making, reading and storing values: the text rule by content version, the access rule where an
// object becomes a value, clip references, and the counted stores of the setters.
#include <string>

#include "core/Security/SecurityContext.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptAtomBox.h"
#include "core/sdoactions/ScriptCounted.h"
#include "core/sdoactions/ScriptObject.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlatformEncoding.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/SystemAlloc.h"

namespace {

// Content of this version and later writes its text as UTF-8; older content's text is the
// platform's code page.
constexpr int32_t kFirstUtf8Version = 6;

// The text rule: UTF-8 as it stands, older content's code page converted (the string keeps that it
// came from there); the empty text is the heap's one empty string.
ScriptAtom MakeText(ActionInterpreter* in, const char* text, size_t size, int32_t version) {
    ScriptHeap& heap = in->Heap();
    if (size == 0) return ScriptAtom::FromString(heap.Intern(""), false);
    if (version >= kFirstUtf8Version) return heap.NewString(std::string(text, size));
    char* converted = ConvertPlatformToUTF8(text, kEncodingSystem, true);
    const ScriptAtom made = heap.NewString(converted != nullptr ? converted : "", true);
    zvm::systemFreeIfNotNull(converted);
    return made;
}

bool SameDomain(const SecurityContext* a, const SecurityContext* b) {
    return a->exactDomain != nullptr && b->exactDomain != nullptr && a->GetEffectiveDomain() == b->GetEffectiveDomain();
}

// Whether running code may be handed the object: its own context or one of its domain at once,
// else the engine's access check, which reports nothing.
bool MayHandOut(ActionInterpreter* in, ScriptObject* o) {
    // A clip's object belongs to its clip's movie: the clip's check knows the running movie's own
    // clips without a look in the context table.
    if (o->m_clip != nullptr) return in->MayScriptObject(o);
    const SecurityContext* own = o->m_context;
    if (own == nullptr) PlayerTrace("SecurityContext is NULL\n");
    const SecurityContext* running = in->RunningContext();
    if (running != nullptr && own != nullptr && (running == own || SameDomain(running, own))) return true;
    return in->MayScriptObject(o);
}

}  // namespace

void ScriptAtom::FromStringBuffer(ActionInterpreter* in, const std::string& text, int32_t version) {
    *this = MakeText(in, text.c_str(), text.size(), version);
}

void ScriptAtom::FromCString(ActionInterpreter* in, const char* text, int32_t version) {
    if (text == nullptr && version < kFirstUtf8Version) return;
    *this = MakeText(in, text, text != nullptr ? std::char_traits<char>::length(text) : 0, version);
}

void ScriptAtom::FromObject(ActionInterpreter* in, ScriptObject* o) {
    // Without a player nothing runs in a context: every object may be handed out.
    if (o == nullptr || (in != nullptr && in->Player() != nullptr && !MayHandOut(in, o))) {
        *this = Undefined();
        return;
    }
    *this = o->m_clip != nullptr ? FromClip(o->m_clip) : FromObjectPtr(o);
}

void ScriptAtom::FromMovieClip(ActionInterpreter* in, SObject* clip) {
    FromMovieClip(in, clip != nullptr ? clip->m_thread : nullptr);
}

void ScriptAtom::FromMovieClip(ActionInterpreter* in, ScriptThread* clip) {
    ScriptObject* o = in != nullptr && clip != nullptr ? in->ClipObject(clip) : nullptr;
    if (o == nullptr || o->m_clip == nullptr) {
        ZORVEL_ASSERT_FAILED();
        *this = Undefined();
        return;
    }
    *this = FromClip(o->m_clip);
}

void ScriptAtom::NewObject(ActionInterpreter* in) { FromObject(in, in->NewObject()); }

void ScriptAtom::NewArray(ActionInterpreter* in) { FromObject(in, in->NewArray()); }

bool ScriptAtom::IsNonEmptyName() const {
    const ScriptAtom a = Inner();
    return a.GetKind() == kName && !a.GetString16()->text.empty();
}

SObject* ScriptAtom::ToDisplayObject(ActionInterpreter* in) const {
    const ScriptAtom a = Inner();
    if (a.IsClip()) {
        ScriptThread* clip = in->ResolveClip(a);
        return clip != nullptr ? clip->RootObject() : nullptr;
    }
    if (!a.IsObject()) return nullptr;
    ScriptObject* o = a.GetObject();
    if (o->m_clip == nullptr) return in->DisplayObjectOf(o);
    ScriptThread* clip = o->m_clip->Live();
    return clip != nullptr ? clip->RootObject() : nullptr;
}

std::string ScriptAtom::ToUTF8() const {
    const ScriptAtom a = Inner();
    if (!a.IsString()) {
        ZORVEL_ASSERT_FAILED();
        return {};
    }
    const ScriptString* s = a.GetString16();
    if (!s->legacyEncoded) return s->text;
    char* native = ConvertUTF8ToPlatform(s->text.c_str(), kEncodingSystem, true);
    std::string text = native != nullptr ? native : "";
    zvm::systemFreeIfNotNull(native);
    return text;
}

std::string ScriptAtom::ToUTF8Cached() const {
    const ScriptAtom a = Inner();
    if (!a.IsString()) {
        ZORVEL_ASSERT_FAILED();
        return {};
    }
    return a.GetString16()->text;
}

void ScriptAtom::Store(ScriptAtom plain) {
    SetUndefined();
    word = plain.word;
}

void ScriptAtom::SetNull() { Store(Null()); }

void ScriptAtom::SetBoolean(bool b) { Store(FromBoolean(b)); }

void ScriptAtom::SetInt(ActionInterpreter* in, int32_t v) { Store(in->Heap().FromInt(v)); }

void ScriptAtom::SetNumber(ActionInterpreter* in, double d) { Store(in->Heap().FromNumber(d)); }

void ScriptAtom::SetStringBuffer(ActionInterpreter* in, const std::string& text, int32_t version) {
    ScriptAtom made;
    made.FromStringBuffer(in, text, version);
    Store(made);
}

void ScriptAtom::SetString16(const ScriptString* s) { Store(FromString(s, false)); }

void ScriptAtom::SetStringN(ActionInterpreter* in, const char* text, int32_t version) {
    SetUndefined();
    FromCString(in, text, version);
}

void ScriptAtom::SetNewObject(ActionInterpreter* in) { SetObject(in->NewObject()); }

void ScriptAtom::SetNewArray(ActionInterpreter* in) { SetObject(in->NewArray()); }

void ScriptAtom::WriteBarrier([[maybe_unused]] ScriptHeap* heap, [[maybe_unused]] const void* container,
                              ScriptAtom* slot, ScriptAtom value) {
    slot->Assign(value);
}
