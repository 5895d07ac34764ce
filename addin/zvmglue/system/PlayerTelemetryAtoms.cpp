#include "zvmglue/system/PlayerTelemetryAtoms.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/CorePlayer.h"
#include "core/HashTable.h"
#include "core/SecurityContext.h"
#include "core/telemetry/TelemetryAmfWriter.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/Amf3.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "vm/core/builtins/DateObject.h"
#include "vm/core/builtins/DictionaryObject.h"
#include "vm/core/builtins/TypeDescriber.h"
#include "vm/core/builtins/VectorClass.h"
#include "vm/core/builtins/VectorObject.h"
#include "vm/core/builtins/xml/XMLObject.h"
#include "vm/memory/GCHeap.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace zvmglue {

namespace {

// Dictionaries go out as dictionaries from this movie version on; older content sees them as
// plain objects.
constexpr int32_t kDictionaryDwzVersion = 10;
constexpr uint32_t kMaxIntVectorLength = 1u << 30;
constexpr uint32_t kMaxDoubleVectorLength = 1u << 29;

struct SeenValue {
    TlmObject* object;
    uint32_t type;
};

bool IsObjectAtom(Atom atom) { return atomKind(atom) == kObjectType && !atomIsNull(atom); }
ZvmObject* ObjectOf(Atom atom) { return static_cast<ZvmObject*>(atomPtr(atom)); }

std::string TextOf(String* text) {
    StringUtf8Buffer utf8(text);
    const size_t length = std::min(static_cast<size_t>(utf8.length()), PlayerTelemetryAtoms::kMaxTextBytes);
    return std::string(utf8.c_str(), length);
}

// The value made earlier for object, as a new record; none when the object was not met yet.
bool FindSeen(TelemetrySeenTable* seen, ZvmObject* object, TlmValue* out) {
    void* found = nullptr;
    if (!seen->table->Lookup(object, &found)) return false;
    auto* entry = static_cast<SeenValue*>(found);
    // A reference back to a value still being converted closes a cycle: the values on the way
    // are counted together from now on.
    if (std::find(seen->inProgress.begin(), seen->inProgress.end(), entry->object) != seen->inProgress.end()) {
        if (seen->group == nullptr) seen->group = new TlmCycleGroup();
        for (TlmObject* member : seen->inProgress) {
            if (member->group() == nullptr) member->JoinGroup(seen->group);
        }
    }
    *out = TlmValue::Object(entry->type, entry->object, true);
    return true;
}

// Takes over the creation reference of value as the table's, and hands out the record's.
TlmValue Enter(TelemetrySeenTable* seen, ZvmObject* object, uint32_t type, TlmObject* value) {
    seen->table->Insert(object, new SeenValue{value, type});
    return TlmValue::Object(type, value, true);
}

void BeginContents(TelemetrySeenTable* seen, TlmObject* value) { seen->inProgress.push_back(value); }

void EndContents(TelemetrySeenTable* seen) {
    seen->inProgress.pop_back();
    if (seen->inProgress.empty() && seen->group != nullptr) {
        TlmCycleGroup* group = seen->group;
        seen->group = nullptr;
        TlmObject::FinishGroup(group);
    }
}

bool IsFunction(Atom atom) { return AmfWriter::isFunction(atom); }

// A class as the telemetry stream describes it: its alias (or its type's name), its public
// sealed members and whether it takes dynamic ones.
class ScriptTraits : public TlmTraitsFace {
public:
    const char* ClassName() const override { return name.c_str(); }
    int32_t MemberCount() const override { return static_cast<int32_t>(sealed.size()); }
    const char* MemberName(int32_t index) const override { return sealed[static_cast<size_t>(index)].c_str(); }
    bool IsDynamic() const override { return dynamic; }
    // Each object value has its own description: a writer that numbered it by address could
    // otherwise meet another class's at that address later.
    bool IsNotCacheable() const override { return true; }

    std::string name;
    std::vector<std::string> sealed;
    bool dynamic = false;
};

// A script object whose members are converted only when the value is written, against the
// table of the value being written (so the table outlives the writing).
class ScriptObjectValue : public TlmObjectRecord {
public:
    ScriptObjectValue(ZvmObject* object, TelemetrySeenTable* seen) : m_object(object), m_seen(seen) {}

    ScriptTraits& traits() { return m_traits; }
    TlmTraitsFace* GetTraits() override { return &m_traits; }

    void WriteSealedMembers(TelemetryAmfWriter& writer) override {
        ZvmCore* core = m_object->core();
        for (const std::string& name : m_traits.sealed) {
            Atom value = kUndefinedAtom;
            if (m_seen->pending == nullptr) {
                String* key = core->internStringUTF8(name.c_str(), static_cast<int32_t>(name.size()));
                PlayerZvmCore::Guarded(
                    core, [&] { value = m_object->toplevel()->getPublicProperty(m_object->toAtom(), key); },
                    [&](Exception* exception) { m_seen->pending = exception; });
            }
            PlayerTelemetryAtoms::WriteAtom(writer, value, m_seen);
        }
    }

    const char* NextDynamicName() override {
        ZvmCore* core = m_object->core();
        while (m_traits.dynamic && m_seen->pending == nullptr) {
            int32_t next = 0;
            Atom name = kUndefinedAtom;
            Atom value = kUndefinedAtom;
            PlayerZvmCore::Guarded(
                core,
                [&] {
                    next = m_object->nextNameIndex(m_cursor);
                    if (next != 0) {
                        name = m_object->nextName(next);
                        value = m_object->nextValue(next);
                    }
                },
                [&](Exception* exception) { m_seen->pending = exception; });
            if (next == 0 || m_seen->pending != nullptr) break;
            m_cursor = next;
            if (IsFunction(value)) continue;
            String* text = core->string(name);
            if (text->length() == 0) continue;
            m_name = TextOf(text);
            m_value = value;
            return m_name.c_str();
        }
        m_cursor = 0;
        return nullptr;
    }

    void WriteDynamicValue(TelemetryAmfWriter& writer) override {
        PlayerTelemetryAtoms::WriteAtom(writer, m_value, m_seen);
    }

private:
    ZvmObject* m_object;
    TelemetrySeenTable* m_seen;
    ScriptTraits m_traits;
    int32_t m_cursor = 0;
    std::string m_name;
    Atom m_value = kUndefinedAtom;
};

// The byte sink the class description is asked through: it writes nothing.
class DescribingOutput : public DataOutput {
public:
    explicit DescribingOutput(Toplevel* toplevel) : m_toplevel(toplevel) {}
    void write(const void*, uint32_t) override {}
    Toplevel* toplevel() const override { return m_toplevel; }
    ZvmCore* core() const override { return m_toplevel->core(); }

private:
    Toplevel* m_toplevel;
};

bool IsMovieClip(ZvmObject* object) {
    auto* toplevel = static_cast<PlayerToplevel*>(PlayerCoreOf(object->core())->toplevel());
    Traits* movieClip = toplevel != nullptr ? toplevel->GetClassTraits(kMovieClipClassId) : nullptr;
    return movieClip != nullptr && object->core()->istype(object->toAtom(), movieClip);
}

// The running content's movie version: the player's, or without a player (a script host of its
// own) that of the content's security context.
bool DictionariesAsDictionaries(ZvmObject* object) {
    PlayerZvmCore* host = PlayerCoreOf(object->core());
    int32_t version = 0;
    if (CorePlayer* player = host->player(); player != nullptr) {
        version = player->GetCurrentDwzVersion();
    } else if (SecurityContext* context = host->contentSecurityContext(); context != nullptr) {
        version = context->movieVersion;
    }
    return version >= kDictionaryDwzVersion;
}

TlmValue ArrayValue(ZvmObject* array, TelemetrySeenTable* seen) {
    auto* buffer = new TlmValueBuffer(true);
    TlmValue result = Enter(seen, array, kTlmArray, buffer);
    BeginContents(seen, buffer);
    const uint32_t length = array->getLengthProperty();
    uint32_t held = 0;
    while (held < length && array->hasUintProperty(held)) ++held;
    // The dense part ends before the first function among the held elements; the enumeration's
    // place at the last element looked at is where the named part starts.
    uint32_t dense = held;
    int32_t cursor = 0;
    for (uint32_t k = 1; k <= held; ++k) {
        const int32_t next = array->nextNameIndex(cursor);
        if (next == 0) {
            dense = k - 1;
            break;
        }
        cursor = next;
        if (IsFunction(array->nextValue(next))) {
            dense = k - 1;
            break;
        }
    }
    ZvmCore* core = array->core();
    for (int32_t i = array->nextNameIndex(cursor); i != 0 && seen->pending == nullptr; i = array->nextNameIndex(i)) {
        const Atom value = array->nextValue(i);
        if (IsFunction(value)) continue;
        String* name = core->string(array->nextName(i));
        if (name->length() == 0) continue;
        buffer->AddPair(TextOf(name), PlayerTelemetryAtoms::ValueFromAtom(value, seen));
    }
    int32_t index = 0;
    for (uint32_t k = 0; k < dense; ++k) {
        index = array->nextNameIndex(index);
        if (index == 0) break;
        buffer->AddDense(PlayerTelemetryAtoms::ValueFromAtom(array->nextValue(index), seen));
    }
    EndContents(seen);
    return result;
}

TlmValue DictionaryValue(ZvmObject* object, TelemetrySeenTable* seen) {
    auto* dictionary = new TlmDictionary(0, false);
    TlmValue result = Enter(seen, object, kTlmDictionary, dictionary);
    BeginContents(seen, dictionary);
    ZvmCore* core = object->core();
    for (int32_t i = object->nextNameIndex(0); i != 0 && seen->pending == nullptr; i = object->nextNameIndex(i)) {
        Atom key = object->nextName(i);
        if (atomKind(key) == kIntegerType) key = core->string(key)->toAtom();
        const Atom value = object->nextValue(i);
        TlmValue k = PlayerTelemetryAtoms::ValueFromAtom(key, seen);
        TlmValue v = PlayerTelemetryAtoms::ValueFromAtom(value, seen);
        dictionary->Set(k, v);
    }
    EndContents(seen);
    return result;
}

template <typename Element, typename Read>
TlmValue NumberVectorValue(ZvmObject* object, uint32_t type, uint32_t limit, TelemetrySeenTable* seen, Read read) {
    auto* vector = static_cast<VectorBaseObject*>(object);
    const uint32_t length = vector->getLength();
    if (length >= limit) zvm::GCHeap::signalObjectTooLarge();
    auto* value = new TlmVector<Element>(length, vector->isFixed());
    for (uint32_t i = 0; i < length; ++i) value->Set(i, read(vector->getElement(i)));
    return Enter(seen, object, type, value);
}

TlmValue ObjectVectorValue(ZvmObject* object, TelemetrySeenTable* seen) {
    auto* vector = static_cast<VectorBaseObject*>(object);
    const uint32_t length = vector->getLength();
    auto* value = new TlmVectorObject(length, vector->isFixed());
    if (Traits* element = vector->vectorClass()->elementTraits(); element != nullptr) {
        if (String* alias = object->toplevel()->getAliasName(element); alias != nullptr && alias->length() > 0)
            value->typeName = TextOf(alias);
    }
    TlmValue result = Enter(seen, object, kTlmVectorObject, value);
    BeginContents(seen, value);
    for (uint32_t i = 0; i < length && i < vector->getLength() && seen->pending == nullptr; ++i) {
        value->Set(i, PlayerTelemetryAtoms::ValueFromAtom(vector->getElement(i), seen));
    }
    EndContents(seen);
    return result;
}

TlmValue PlainObjectValue(ZvmObject* object, TelemetrySeenTable* seen) {
    Toplevel* toplevel = object->toplevel();
    ZvmCore* core = object->core();
    String* alias = nullptr;
    String* typeName = nullptr;
    AmfTraitsInfo* info = nullptr;
    // An externalizable class without an alias is refused by the class description: that error
    // is the sender's, like a getter's.
    const bool described = PlayerZvmCore::Guarded(
        core,
        [&] {
            DescribingOutput output(toplevel);
            AmfWriter describer(&output, toplevel);
            info = describer.traitsInfoFor(object);
            alias = info->alias();
            typeName = TypeDescriber::qualifiedClassName(toplevel, object->toAtom());
        },
        [&](Exception* exception) { seen->pending = exception; });
    if (!described) return TlmValue::Null();
    auto* value = new ScriptObjectValue(object, seen);
    ScriptTraits& traits = value->traits();
    traits.name = TextOf(alias != nullptr && alias->length() > 0 ? alias : typeName);
    traits.dynamic = info->dynamic();
    for (uint32_t i = 0; i < info->sealedCount(); ++i) traits.sealed.push_back(TextOf(info->sealedName(i)));
    return Enter(seen, object, kTlmObject, value);
}

TlmValue ObjectValue(Atom atom, TelemetrySeenTable* seen) {
    ZvmObject* object = ObjectOf(atom);
    if (IsFunction(atom) || IsMovieClip(object)) return TlmValue::Null();
    TlmValue found;
    if (FindSeen(seen, object, &found)) return found;
    ZvmCore* core = object->core();
    if (dynamic_cast<XMLObject*>(object) != nullptr)
        return Enter(seen, object, kTlmXml, new TlmXml(TextOf(core->toXMLString(atom)), false));
    if (auto* date = dynamic_cast<DateObject*>(object))
        return Enter(seen, object, kTlmDate, new TlmDate(date->valueOf()));
    if (dynamic_cast<ArrayObject*>(object) != nullptr) return ArrayValue(object, seen);
    if (auto* bytes = dynamic_cast<ByteArrayObject*>(object)) {
        auto* value = new TlmByteArray();
        ByteArrayData& data = bytes->data();
        if (data.length() != 0) value->Write(data.bytes(), data.length());
        return Enter(seen, object, kTlmByteArray, value);
    }
    if (dynamic_cast<DictionaryObject*>(object) != nullptr && DictionariesAsDictionaries(object))
        return DictionaryValue(object, seen);
    if (dynamic_cast<IntVectorObject*>(object) != nullptr) {
        return NumberVectorValue<int32_t>(object, kTlmVectorInt, kMaxIntVectorLength, seen,
                                          [core](Atom v) { return core->integer(v); });
    }
    if (dynamic_cast<UIntVectorObject*>(object) != nullptr) {
        // ToInt32 keeps the bits of any uint.
        return NumberVectorValue<uint32_t>(object, kTlmVectorUint, kMaxIntVectorLength, seen,
                                           [core](Atom v) { return static_cast<uint32_t>(core->integer(v)); });
    }
    if (dynamic_cast<DoubleVectorObject*>(object) != nullptr) {
        return NumberVectorValue<double>(object, kTlmVectorDouble, kMaxDoubleVectorLength, seen,
                                         [core](Atom v) { return core->number(v); });
    }
    if (dynamic_cast<VectorBaseObject*>(object) != nullptr) return ObjectVectorValue(object, seen);
    return PlainObjectValue(object, seen);
}

}  // namespace

TelemetrySeenTable* PlayerTelemetryAtoms::NewSeenTable() {
    auto* seen = new TelemetrySeenTable();
    seen->table = new HashTable(kSeenTableBuckets);
    return seen;
}

void PlayerTelemetryAtoms::FreeSeenTable(TelemetrySeenTable* seen) {
    if (seen == nullptr) return;
    if (seen->group != nullptr) {
        TlmCycleGroup* group = seen->group;
        seen->group = nullptr;
        TlmObject::FinishGroup(group);
    }
    seen->table->ForEach(
        [](void* value, void*) {
            auto* entry = static_cast<SeenValue*>(value);
            entry->object->Release();
            delete entry;
        },
        nullptr);
    seen->table->RemoveAll();
    seen->table->Destroy();
    delete seen->table;
    delete seen;
}

TlmValue PlayerTelemetryAtoms::ValueFromAtom(Atom atom, TelemetrySeenTable* seen) {
    // After a script error nothing more is read: the value goes no further than its sender.
    if (seen->pending != nullptr) return TlmValue::Null();
    switch (atomKind(atom)) {
    case kIntegerType: {
        const int64_t v = atomToInt(atom);
        if (v >= INT32_MIN && v <= INT32_MAX) return TlmValue::Int(static_cast<int32_t>(v));
        return TlmValue::Double(static_cast<double>(v));
    }
    case kDoubleType: return TlmValue::Double(ZvmCore::atomToDouble(atom));
    case kBooleanType: return TlmValue::Bool(atom == kTrueAtom);
    case kStringType:
        if (atomIsNull(atom)) return TlmValue::Null();
        return TlmValue::String(TextOf(static_cast<String*>(atomPtr(atom))));
    case kObjectType:
        if (IsObjectAtom(atom)) return ObjectValue(atom, seen);
        return TlmValue::Null();
    default: return TlmValue::Null();
    }
}

void PlayerTelemetryAtoms::WriteAtom(TelemetryAmfWriter& writer, Atom atom, TelemetrySeenTable* seen) {
    if (seen == nullptr) {
        ConvertAndSend(atom, [&](const TlmValue& value) { value.Write(writer); });
        return;
    }
    TlmValue value = ValueFromAtom(atom, seen);
    value.Write(writer);
}

}  // namespace zvmglue
