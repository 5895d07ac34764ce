#include "core/sdoactions/ScriptObject.h"

#include <algorithm>
#include <cstring>

#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ScriptNativeRecord.h"
#include "platform/PlayerTrace.h"

// Defined once here, not inline in the header, so that the libraries including it keep no
// process-lifetime object of their own.
constinit ScriptObjectExtra ScriptObjectExtra::s_empty;

namespace {

bool SameName(const ScriptString* a, const ScriptString* b, bool caseSensitive) {
    return caseSensitive ? a == b : a->fold == b->fold;
}

// Flags that hide a member from content of some versions.
constexpr uint16_t kVersionBits = 0x7480;
// Flags an assignment stores in a holder: all but the name word's two and the caller option.
constexpr uint16_t kHolderFlags = 0xFFBC;

}  // namespace

ScriptObject::ScriptObject(uint8_t type, uint32_t capacity)
    : m_type(type), m_slots(std::make_unique<ScriptVariableArray>(std::max(capacity, kMinCapacity))) {
    if (capacity >= kIndexedFrom) m_index = std::make_unique<ScriptVariableIndex>(capacity);
}

ScriptObject::~ScriptObject() {
    if (Table() != nullptr) {
        ReleaseCounted();
    } else {
        // An object of no heap counted nothing it held (a test's objects on its stack name each
        // other in any order).
        for (uint32_t i = 0; i < m_used; ++i) (*m_slots)[i].ForgetValue();
        m_cachedProto.Forget();
    }
    if (m_extra != ScriptObjectExtra::Empty()) {
        if (m_extra->nativeDestructor != nullptr) m_extra->nativeDestructor(this, m_extra->nativeData);
        // The heap frees its own records; the object lets go of its reference.
        if (ScriptNativeRecord* record = NativeRecord())
            record->Release();
        else
            delete m_extra->nativeData;
        delete m_extra;
    }
    delete m_clip;
}

void ScriptObject::ReleaseCounted() {
    for (uint32_t i = 0; i < m_used; ++i) (*m_slots)[i].ReleaseValue();
    m_cachedProto = nullptr;
    if (HasExtra()) {
        std::vector<ScriptAtom> interfaces = std::move(m_extra->interfaces);
        m_extra->interfaces.clear();
        for (ScriptAtom& a : interfaces) a.ClearHeapSlot();
    }
    if (m_code != nullptr) m_code->scope = ScriptScopeEntry::Ref();
    if (ScriptNativeRecord* record = NativeRecord()) {
        m_extra->nativeData = nullptr;
        record->Release();
    }
}

namespace {

// A bridged object's native data is its peer's record: nothing takes its place while it is set.
bool PeerSet(const ScriptObject* o) { return o->m_type == kObjectBridged && o->NativeData() != nullptr; }

}  // namespace

void ScriptObject::SetNativeData(ScriptNativeData* data) {
    if (PeerSet(this) || (data != nullptr && data->AsRecord() != nullptr)) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    // The record it replaces is not looked at: its owner may have freed it already.
    if (data != m_extra->nativeData) Extra().nativeData = data;
}

void ScriptObject::SetNativeObject(ScriptNativeRecord* record) {
    if (PeerSet(this) || (record != nullptr && !record->IsCounted())) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    if (record == m_extra->nativeData) return;
    ScriptNativeRecord* old = NativeRecord();
    if (record != nullptr) record->Reference();
    Extra().nativeData = record;
    if (old != nullptr) old->Release();
}

void ScriptObject::SetSharedCounter(uint32_t value) {
    if (m_type != kObjectSharedCounter || value == GetSharedCounter()) return;
    std::unique_ptr<ScriptSharedCounter>& counter = Extra().sharedCounter;
    if (counter == nullptr) counter = std::make_unique<ScriptSharedCounter>();
    counter->Set(value);
}

void ScriptObject::SetSecondHandle(ScriptObjectHandle* handle) {
    if (handle != m_extra->secondHandle.get()) Extra().secondHandle.reset(handle);
}

ScriptObjectHandle* ScriptObject::GetSecondHandle() {
    if (m_extra->secondHandle == nullptr) {
        SetSecondHandle(m_clip != nullptr ? new ScriptObjectHandle(m_clip->ThreadHandle(), m_clip->Path(), this)
                                          : new ScriptObjectHandle(nullptr, std::string(), this));
    }
    return m_extra->secondHandle.get();
}

void ScriptObject::SetClassName(const char* name) {
    const char* old = ClassName();
    if (old == name || (old != nullptr && name != nullptr && std::strcmp(old, name) == 0)) return;
    std::unique_ptr<char[]> copy;
    if (name != nullptr) {
        const size_t size = std::strlen(name) + 1;
        copy = std::make_unique<char[]>(size);
        std::memcpy(copy.get(), name, size);
    }
    Extra().className = std::move(copy);
}

uint32_t ScriptObject::LiveCount() const {
    uint32_t live = 0;
    for (uint32_t i = 0; i < m_used; ++i) live += (*m_slots)[i].IsHole() ? 0 : 1;
    return live;
}

ScriptVariable* ScriptObject::ScanOwn(const ScriptString* name, bool caseSensitive) {
    for (uint32_t i = 0; i < m_used; ++i) {
        ScriptVariable& v = (*m_slots)[i];
        if (!v.IsHole() && SameName(v.Name(), name, caseSensitive)) return &v;
    }
    return nullptr;
}

ScriptVariable* ScriptObject::FindOwn(const ScriptString* name, bool caseSensitive) {
    // Only for exact lookups: ignoring case, an earlier twin of the name comes first.
    ScriptVariable& last = (*m_slots)[m_lastFound];
    if (caseSensitive && !last.IsHole() && last.Name() == name) return &last;
    ScriptVariable* found = nullptr;
    // The index's probe order is not the slots' order among twins: ignoring case, they are scanned.
    if (m_index != nullptr && (caseSensitive || m_caseTwins == 0)) {
        const uint32_t slot = m_index->At(m_index->Find(*m_slots, name, caseSensitive));
        found = slot < ScriptVariableIndex::kDeleted ? &(*m_slots)[slot] : nullptr;
    } else {
        found = ScanOwn(name, caseSensitive);
    }
    if (found != nullptr && caseSensitive) m_lastFound = SlotNumber(found);
    return found;
}

void ScriptObject::IndexAll() {
    m_index = std::make_unique<ScriptVariableIndex>(ScriptVariableIndex::kInitialSize);
    for (uint32_t i = 0; i < m_used; ++i)
        if (!(*m_slots)[i].IsHole()) IndexSlot(i);
}

void ScriptObject::IndexSlot(uint32_t slot) {
    bool twin = false;
    if (!m_index->Insert(*m_slots, slot, true, true, &twin)) ++m_repeatedNames;
    if (twin) ++m_caseTwins;
}

void ScriptObject::Compact() {
    const uint32_t live = LiveCount();
    const uint32_t capacity = m_slots->Capacity();
    ScriptVariableArray* from = m_slots.get();
    std::unique_ptr<ScriptVariableArray> grown;
    if (live * 4 >= capacity * 3) grown = std::make_unique<ScriptVariableArray>(capacity * 2);
    ScriptVariableArray& to = grown != nullptr ? *grown : *from;
    uint32_t next = 0;
    for (uint32_t i = 0; i < m_used; ++i) {
        if ((*from)[i].IsHole()) continue;
        if (&to != from || next != i) to[next].MoveFrom((*from)[i]);
        ++next;
    }
    const bool holesDropped = live != m_used;
    if (grown != nullptr) m_slots = std::move(grown);
    m_used = live;
    m_lastFound = 0;
    m_protoSlot = 0;
    ++m_generation;
    if (holesDropped && m_index != nullptr) m_index->Rebuild(*m_slots, m_used);
}

ScriptVariable* ScriptObject::Add(const ScriptString* name, ScriptAtom value, uint16_t flags) {
    if (m_used == m_slots->Capacity()) Compact();
    const uint32_t slot = m_used;
    ScriptVariable& v = (*m_slots)[slot];
    v.Release();
    v.nameWord = reinterpret_cast<uintptr_t>(name) | (flags & ScriptVariable::kNameWordFlags);
    if ((flags & kHolderFlags) != 0) v.AddFlags(flags & kHolderFlags);
    v.SetValue(value);
    ++m_used;
    if (m_index != nullptr) {
        IndexSlot(slot);
    } else if (slot >= kIndexedFrom) {
        IndexAll();
    }
    return &v;
}

ScriptVariable* ScriptObject::CreateSlot(const ScriptString* name, uint16_t flags, bool caseSensitive) {
    ScriptVariable* v = Add(name, ScriptAtom::Undefined(), flags);
    if (HasWatches() && FindWatch(name, caseSensitive) != nullptr) v->AddFlags(kVarWatched);
    return v;
}

ScriptVariable* ScriptObject::SetVariable(const ScriptString* name, ScriptAtom value, uint16_t flags,
                                          bool caseSensitive) {
    ScriptVariable* v = FindOwn(name, caseSensitive);
    if (v != nullptr && (v->GetFlags() & kVarReadOnly) && !(flags & kVarOverwriteReadOnly)) return nullptr;
    if (v == nullptr) v = CreateSlot(name, static_cast<uint16_t>(flags & ~kVarOverwriteReadOnly), caseSensitive);
    AssignSlot(v, value);
    return v;
}

ScriptVariable* ScriptObject::FindVariableAtom(ActionInterpreter* in, const ScriptString* name) {
    return name != nullptr ? FindOwn(name, in->CaseSensitive()) : nullptr;
}

ScriptVariable* ScriptObject::FindVariable(ActionInterpreter* in, const char* name) {
    return FindVariableAtom(in, in->Intern(name));
}

ScriptVariable* ScriptObject::FindVariableIgnoreCase(ActionInterpreter* in, const char* name) {
    return FindOwn(in->Intern(name), false);
}

ScriptVariable* ScriptObject::FindResolve(ActionInterpreter* in) {
    return in->FindVariable(this, in->Intern("__resolve"), nullptr);
}

bool ScriptObject::SetNumberVariable(ActionInterpreter* in, const char* name, double value) {
    return AssignVariable(in, name, in->NewNumber(value));
}

bool ScriptObject::SetBoolVariable(ActionInterpreter* in, const char* name, bool value) {
    return AssignVariable(in, name, ScriptAtom::FromBoolean(value));
}

bool ScriptObject::AssignVariable(ActionInterpreter* in, const char* name, ScriptAtom value) {
    const ScriptString* interned = in->Intern(name);
    if (interned->text.empty()) return false;
    // A read-only variable keeps its value; an accessor a prototype holds takes the value instead.
    if (const ScriptVariable* v = FindVariableAtom(in, interned); v != nullptr && (v->GetFlags() & kVarReadOnly))
        return false;
    in->SetMember(ScriptAtom::FromObjectPtr(this), interned, value);
    return FindVariableAtom(in, interned) != nullptr;
}

void ScriptObject::AssignSlot(ScriptVariable* slot, ScriptAtom value) {
    slot->SetValue(value);
    // A value stored makes the variable seen again.
    if (slot->GetFlags() & kVarHiddenFrom6) slot->ClearFlags(kVarHiddenFrom6);
    if (slot->Name() == ProtoName()) m_cachedProto = value.IsObject() ? value.GetObject() : nullptr;
}

ScriptVariable* ScriptObject::SetProto(ScriptAtom value, uint16_t flags) {
    return SetVariable(ProtoName(), value, static_cast<uint16_t>((flags & 0xFF) | kVarDontEnum | kVarDontDelete));
}

ScriptObject* ScriptObject::GetProto(int32_t version) {
    // Nothing but an object stored under __proto__ makes a prototype.
    if (m_cachedProto == nullptr) return nullptr;
    ScriptVariable* v = LiveSlot(m_protoSlot);
    if (v == nullptr || v->Name() != ProtoName()) {
        v = FindOwn(ProtoName(), true);
        if (v == nullptr) return nullptr;
        m_protoSlot = SlotNumber(v);
    }
    if (!v->Value().IsObject()) return nullptr;
    const uint16_t flags = v->GetFlags();
    if ((flags & kVersionBits) != 0 && !ActionInterpreter::VisibleToVersion(flags & kVersionBits, version))
        return nullptr;
    return v->Value().GetObject();
}

std::shared_ptr<ScriptWatch> ScriptObject::FindWatch(const ScriptString* name, bool caseSensitive) const {
    return WatchTable() != nullptr ? WatchTable()->Find(name, caseSensitive) : nullptr;
}

std::shared_ptr<ScriptWatch> ScriptObject::TakeWatch(const ScriptString* name, bool caseSensitive) {
    if (m_extra->watches == nullptr) SetWatchTable(std::make_unique<ScriptWatchTable>());
    return m_extra->watches->Take(name, caseSensitive);
}

void ScriptObject::DropWatch(const ScriptString* name, bool caseSensitive) {
    if (m_extra->watches != nullptr) m_extra->watches->Drop(name, caseSensitive);
}

bool ScriptObject::RemoveVariable(const ScriptString* name, bool caseSensitive) {
    ScriptVariable* v = FindOwn(name, caseSensitive);
    if (v == nullptr || (v->GetFlags() & kVarDontDelete)) return false;
    const uint32_t slot = SlotNumber(v);
    const ScriptString* removed = v->Name();
    if (m_index != nullptr) {
        const uint32_t at = m_index->Find(*m_slots, removed, true);
        // A repeated name's later slot is not in the index.
        if (m_index->At(at) == slot) m_index->MarkDeleted(at);
    }
    v->Release();
    if (m_repeatedNames != 0) {
        // The next slot of the name, if any, is the one lookups find now.
        ScriptVariable* next = ScanOwn(removed, true);
        if (next != nullptr && m_index != nullptr) m_index->Insert(*m_slots, SlotNumber(next), true, true);
    }
    RemoveAccessors(name, caseSensitive);
    return true;
}

bool ArrayIndexOf(const std::string& text, int32_t* index) {
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return false;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > INT32_MAX) return false;
    *index = static_cast<int32_t>(v);
    return true;
}

bool CanonicalIndexOf(const std::string& text, uint32_t* index) {
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v >= UINT32_MAX) return false;
    *index = static_cast<uint32_t>(v);
    return true;
}
