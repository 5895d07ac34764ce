#include "zvmglue/host/ZvmBridgeLegacy.h"

#include <cmath>

#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/NativeDateObject.h"
#include "core/sdoactions/ScriptObject.h"
#include "vm/memory/GCRoot.h"

namespace {

// Holds the peer of a bridged legacy object, scanned by the collector while the object lives.
class ZvmPeerData final : public ScriptNativeData {
public:
    ZvmPeerData(zvm::GC* gc, void* peer) : m_peer(peer), m_root(gc, &m_peer, sizeof m_peer) {}
    void* peer() const { return m_peer; }

private:
    void* m_peer;
    zvm::GCRoot m_root;
};

SObject* (*s_nodeOf)(void* vmObject) = nullptr;

SObject* BridgedDisplayObject(ActionInterpreter*, ScriptObject* object) {
    void* peer = ZvmBridgeLegacy::PeerOf(object);
    return peer != nullptr && s_nodeOf != nullptr ? s_nodeOf(peer) : nullptr;
}

}  // namespace

namespace ZvmBridgeLegacy {

void InstallBridgedDisplayObjects(SObject* (*nodeOf)(void* vmObject)) {
    s_nodeOf = nodeOf;
    ActionInterpreter::s_hooks.bridgedDisplayObject = &BridgedDisplayObject;
}

ScriptAtom NewNumber(ActionInterpreter* in, double value) { return in->NewNumber(value); }

ScriptAtom NewString(ActionInterpreter* in, const std::string& text) { return in->NewString(text); }

// What a conversion makes is script's alone: the caller stores it where script reaches it before
// the engine next collects (a conversion's table lives for that one conversion).
ScriptObject* NewObject(ActionInterpreter* in) {
    ScriptObject* object = in->NewObject();
    in->Heap().MakeScriptOnly(object);
    return object;
}

ScriptObject* NewPeerObject(ActionInterpreter* in, zvm::GC* gc, void* peer) {
    // Collected with its record, which lets its peer go.
    ScriptObject* object = NewObject(in);
    object->SetRuz2Peer(new ZvmPeerData(gc, peer));
    return object;
}

ScriptAtom ClipReference(ActionInterpreter* in, ScriptThread* timeline) { return in->ClipAtom(timeline); }

ScriptThread* ClipTimeline(ActionInterpreter* in, ScriptAtom clip) {
    return clip.IsClip() ? in->ResolveClip(clip) : nullptr;
}

bool DateTime(const ScriptObject* object, double* time) {
    if (object == nullptr || object->m_type != kObjectDate) return false;
    *time = object->Primitive().IsNumber() ? object->Primitive().GetNumber() : NAN;
    return true;
}

void* PeerOf(const ScriptObject* object) {
    if (object == nullptr || object->m_type != kLegacyObjectBridged) return nullptr;
    const auto* data = dynamic_cast<const ZvmPeerData*>(object->NativeData());
    return data != nullptr ? data->peer() : nullptr;
}

void SetOwnVariable(ActionInterpreter* in, ScriptObject* object, const std::string& name, ScriptAtom value) {
    const ScriptString* n = in->Heap().Intern(name);
    if (ScriptVariable* v = object->FindOwn(n, true)) {
        object->AssignSlot(v, value);
        v->SetFlags(0);
        v->getter = v->setter = nullptr;
        return;
    }
    object->Add(n, value, 0);
}

bool IsArray(const ScriptObject* object) { return object->IsArray(); }

size_t ElementCount(ActionInterpreter* in, ScriptObject* object) { return object->GetLength(in); }

ScriptAtom Element(ActionInterpreter* in, ScriptObject* object, size_t index) {
    ScriptAtom element;
    object->GetElement(in, static_cast<int64_t>(index), &element);
    return element;
}

size_t VariableCount(const ScriptObject* object) { return object->UsedSlots(); }

bool VisibleVariable(const ScriptObject* object, size_t index, std::string* name, ScriptAtom* value) {
    const ScriptVariable* v = index < object->UsedSlots() ? object->LiveSlot(static_cast<uint32_t>(index)) : nullptr;
    if (v == nullptr || (v->GetFlags() & kVarDontEnum) != 0) return false;
    // An array's elements go over as its elements.
    if (object->IsArray() && v->Name()->index >= 0) return false;
    if (v->Value().IsObject() && v->Value().GetObject()->m_isFunction && v->Value().GetObject()->m_native != nullptr)
        return false;
    *name = v->Name()->text;
    *value = v->Value();
    return true;
}

}  // namespace ZvmBridgeLegacy
