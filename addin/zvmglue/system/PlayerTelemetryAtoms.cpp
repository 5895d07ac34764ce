#include "zvmglue/system/PlayerTelemetryAtoms.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/HashTable.h"
#include "core/Security/SecurityContext.h"
#include "core/telemetry/TelemetryAmfWriter.h"
#include "core/telemetry/TelemetrySession.h"
#include "vm/core/AtomHashTable.h"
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

// A dynamic-property writer's output that puts each member on an object instead of writing it.
class CollectingWriter : public AmfWriter {
public:
    CollectingWriter(DataOutput* out, Toplevel* toplevel, ZvmObject* into) : AmfWriter(out, toplevel), m_into(into) {}
    void writeDynamicProperty(String* name, Atom value) override {
        if (name == nullptr) toplevel()->throwNullArgumentError("name");
        toplevel()->setPublicProperty(m_into->toAtom(), name, value);
    }

private:
    ZvmObject* m_into;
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
        if (m_cursor == 0 && m_traits.dynamic && m_seen->pending == nullptr) CollectFromPropertyWriter();
        ZvmObject* source = m_collected != nullptr ? m_collected->object : m_object;
        while (m_traits.dynamic && m_seen->pending == nullptr) {
            int32_t next = 0;
            Atom name = kUndefinedAtom;
            Atom value = kUndefinedAtom;
            PlayerZvmCore::Guarded(
                core,
                [&] {
                    next = source->nextNameIndex(m_cursor);
                    if (next != 0) {
                        name = source->nextName(next);
                        value = source->nextValue(next);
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
        m_collected.reset();
        return nullptr;
    }

    void WriteDynamicValue(TelemetryAmfWriter& writer) override {
        PlayerTelemetryAtoms::WriteAtom(writer, m_value, m_seen);
    }

private:
    // The members a dynamic-property writer hands over, kept alive while they are read.
    struct Collected final : zvm::GCRoot {
        Collected(zvm::GC* gc, ZvmObject* into) : zvm::GCRoot(gc, &object, sizeof object), object(into) {}
        ZvmObject* object;
    };

    // With ObjectEncoding.dynamicPropertyWriter set, the dynamic members are what it writes.
    void CollectFromPropertyWriter() {
        ZvmCore* core = m_object->core();
        Toplevel* toplevel = m_object->toplevel();
        PlayerZvmCore::Guarded(
            core,
            [&] {
                const Atom writer = AmfWriter::dynamicPropertyWriter(toplevel);
                if (writer == kUndefinedAtom) return;
                m_collected = std::make_unique<Collected>(core->gc(), toplevel->objectClass()->constructNoArgs());
                DescribingOutput output(toplevel);
                CollectingWriter collecting(&output, toplevel, m_collected->object);
                if (!collecting.writeThroughPropertyWriter(writer, m_object)) m_collected.reset();
            },
            [&](Exception* exception) {
                m_seen->pending = exception;
                m_collected.reset();
            });
    }

    ZvmObject* m_object;
    TelemetrySeenTable* m_seen;
    ScriptTraits m_traits;
    std::unique_ptr<Collected> m_collected;
    int32_t m_cursor = 0;
    std::string m_name;
    Atom m_value = kUndefinedAtom;
};

bool IsMovieClip(ZvmObject* object) {
    auto* toplevel = static_cast<PlayerToplevel*>(PlayerCoreOf(object->core())->toplevel());
    Traits* movieClip = toplevel != nullptr ? toplevel->GetClassTraits(kMovieClipClassId) : nullptr;
    return movieClip != nullptr && object->core()->istype(object->toAtom(), movieClip);
}

bool IsXMLDocument(ZvmObject* object) {
    auto* toplevel = static_cast<PlayerToplevel*>(PlayerCoreOf(object->core())->toplevel());
    Traits* document = toplevel != nullptr ? toplevel->GetClassTraits(kXMLDocumentClassId) : nullptr;
    return document != nullptr && object->core()->istype(object->toAtom(), document);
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
        return Enter(seen, object, kTlmXml, new TelemetryXmlValue(TextOf(core->toXMLString(atom)), false));
    if (IsXMLDocument(object)) {
        // The document's own text (its toString); an error there is the sender's.
        String* text = nullptr;
        const bool converted = PlayerZvmCore::Guarded(
            core, [&] { text = core->string(atom); }, [&](Exception* exception) { seen->pending = exception; });
        if (!converted || text == nullptr) return TlmValue::Null();
        return Enter(seen, object, kTlmXmlDocument, new TelemetryXmlValue(TextOf(text), true));
    }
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

// Telemetry values back into script values.

namespace {

// A telemetry object as a key: its address tagged as an integer, so that the collector never
// takes it for one of its own objects.
Atom ObjectKey(TlmObject* object) { return static_cast<Atom>(reinterpret_cast<uintptr_t>(object)) | kIntegerType; }

constexpr int32_t kAtomMapCapacity = 2;

struct Reverse {
    Toplevel* toplevel;
    ZvmCore* core;
    TelemetryAtomMap* map;
    Exception** pending;

    // Runs a step that can throw a script error; the first error ends the conversion.
    template <typename Body>
    bool Step(Body&& body) {
        if (*pending != nullptr) return false;
        return PlayerZvmCore::Guarded(core, body, [&](Exception* exception) { *pending = exception; });
    }
    String* Text(const std::string& text) {
        return core->newStringUTF8(text.data(),
                                   static_cast<int32_t>(std::min(text.size(), PlayerTelemetryAtoms::kMaxTextBytes)));
    }
    // A class by its alias, or Object.
    ClassClosure* ClassOf(const std::string& alias) {
        ClassClosure* cls = nullptr;
        if (!alias.empty()) {
            String* name = Text(alias);
            Step([&] {
                ZvmObject* found = toplevel->getClassByAliasOrObject(name);
                cls = found != nullptr ? found->asClassClosure() : nullptr;
            });
        }
        return cls != nullptr ? cls : toplevel->objectClass();
    }
    void SetMember(Atom object, const std::string& name, const TlmValue& value) {
        const Atom converted = Convert(value);
        String* key = core->internString(Text(name));
        Step([&] { toplevel->setPublicProperty(object, key, converted); });
    }
    Atom Enter(TlmObject* object, Atom atom) {
        map->Add(object, atom);
        return atom;
    }

    Atom Convert(const TlmValue& value);
    Atom Object(const TlmValue& value);
};

Atom Reverse::Convert(const TlmValue& value) {
    if (*pending != nullptr) return kNullAtom;
    switch (value.type()) {
    case kTlmUndefined: return kUndefinedAtom;
    case kTlmFalse: return kFalseAtom;
    case kTlmTrue: return kTrueAtom;
    case kTlmInteger: return ZvmCore::intToAtom(value.intValue());
    case kTlmDouble: return core->doubleToAtom(value.doubleValue());
    case kTlmString: return Text(value.stringValue())->toAtom();
    default: break;
    }
    if (!value.IsObject() || value.object() == nullptr) return kNullAtom;
    const Atom seen = map->Find(value.object());
    if (seen != kUndefinedAtom) return seen;
    return Object(value);
}

Atom Reverse::Object(const TlmValue& value) {
    TlmObject* object = value.object();
    switch (value.type()) {
    case kTlmXmlDocument:
    case kTlmXml: {
        // Received values become XML, documents too.
        auto* xml = static_cast<TelemetryXmlValue*>(object);
        ClassClosure* cls = toplevel->getBuiltinClass(Toplevel::kXMLClassIndex);
        Atom argv[2] = {cls->toAtom(), Text(xml->text())->toAtom()};
        Atom made = kNullAtom;
        if (!Step([&] { made = cls->construct(1, argv); })) return kNullAtom;
        return Enter(object, made);
    }
    case kTlmDate: {
        auto* date = ClassClosure::newNativeInstance<DateObject>(toplevel->getBuiltinClass(Toplevel::kDateClassIndex));
        date->_setTime(static_cast<TlmDate*>(object)->millis());
        return Enter(object, date->toAtom());
    }
    case kTlmArray: {
        auto* buffer = dynamic_cast<TlmValueBuffer*>(object);
        ArrayObject* array = ArrayClass::newArray(toplevel->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
        Enter(object, array->toAtom());
        if (buffer == nullptr) return array->toAtom();
        for (const auto& [name, member] : buffer->Pairs()) SetMember(array->toAtom(), name, member);
        const std::vector<TlmValue> dense = buffer->DenseValues();
        for (uint32_t i = 0; i < dense.size(); ++i) {
            const Atom element = Convert(dense[i]);
            Step([&] { array->setUintProperty(i, element); });
        }
        return array->toAtom();
    }
    case kTlmObject: {
        auto* typed = dynamic_cast<TlmTypedObject*>(object);
        if (typed == nullptr) return kNullAtom;
        TlmTraitsFace* traits = typed->GetTraits();
        ClassClosure* cls = ClassOf(traits != nullptr ? traits->ClassName() : "");
        ZvmObject* made = nullptr;
        if (!Step([&] { made = cls->constructNoArgs(); }) || made == nullptr) return kNullAtom;
        const Atom atom = Enter(object, made->toAtom());
        const int32_t sealed = traits != nullptr ? traits->MemberCount() : 0;
        for (int32_t i = 0; i < sealed; ++i) {
            if (const TlmValue* member = typed->Sealed(i)) SetMember(atom, traits->MemberName(i), *member);
        }
        while (const char* name = typed->NextDynamicName()) {
            const std::string key = name;
            if (const TlmValue* member = typed->Member(key.c_str())) SetMember(atom, key, *member);
        }
        return atom;
    }
    case kTlmByteArray: {
        auto* source = static_cast<TlmByteArray*>(object);
        ClassClosure* cls = toplevel->getBuiltinClass(Toplevel::kByteArrayClassIndex);
        ByteArrayObject* bytes = nullptr;
        if (!Step([&] { bytes = dynamic_cast<ByteArrayObject*>(cls->constructNoArgs()); }) || bytes == nullptr)
            return kNullAtom;
        if (source->length() != 0) {
            ByteArrayData& data = bytes->data();
            data.setLength(source->length(), false);
            std::memcpy(data.getWritableBuffer(), source->data(), source->length());
        }
        return Enter(object, bytes->toAtom());
    }
    case kTlmVectorInt:
    case kTlmVectorUint:
    case kTlmVectorDouble: {
        const int32_t index = value.type() == kTlmVectorInt    ? Toplevel::kVectorIntClassIndex
                              : value.type() == kTlmVectorUint ? Toplevel::kVectorUIntClassIndex
                                                               : Toplevel::kVectorDoubleClassIndex;
        auto* cls = static_cast<TypedVectorClass*>(toplevel->getBuiltinClass(index));
        VectorBaseObject* vector = cls->newVector(0, false);
        Enter(object, vector->toAtom());
        bool fixed = false;
        Step([&] {
            if (value.type() == kTlmVectorInt) {
                auto* v = static_cast<TlmVectorInt*>(object);
                fixed = v->fixed();
                for (int32_t element : v->elements()) vector->push(ZvmCore::intToAtom(element));
            } else if (value.type() == kTlmVectorUint) {
                auto* v = static_cast<TlmVectorUint*>(object);
                fixed = v->fixed();
                for (uint32_t element : v->elements()) vector->push(ZvmCore::uintToAtom(element));
            } else {
                auto* v = static_cast<TlmVectorDouble*>(object);
                fixed = v->fixed();
                for (double element : v->elements()) vector->push(core->doubleToAtom(element));
            }
            vector->setFixed(fixed);
        });
        return vector->toAtom();
    }
    case kTlmVectorObject: {
        auto* source = static_cast<TlmVectorObject*>(object);
        TypedVectorClass* cls = nullptr;
        if (source->typeName.empty() || source->typeName == "*") {
            cls = static_cast<TypedVectorClass*>(toplevel->getBuiltinClass(Toplevel::kVectorObjectClassIndex));
        } else {
            ClassClosure* element = ClassOf(source->typeName);
            auto* vectorClass = static_cast<VectorClass*>(toplevel->getBuiltinClass(Toplevel::kVectorClassIndex));
            Step([&] { cls = vectorClass->applyType(element); });
        }
        if (cls == nullptr) return kNullAtom;
        VectorBaseObject* vector = cls->newVector(0, false);
        Enter(object, vector->toAtom());
        for (uint32_t i = 0; i < source->length(); ++i) {
            const Atom element = Convert(source->Get(i));
            Step([&] { vector->push(element); });
        }
        Step([&] { vector->setFixed(source->fixed()); });
        return vector->toAtom();
    }
    case kTlmDictionary: {
        auto* source = static_cast<TlmDictionary*>(object);
        ZvmObject* made = nullptr;
        Step([&] { made = toplevel->getBuiltinClass(Toplevel::kDictionaryClassIndex)->constructNoArgs(); });
        auto* dictionary = dynamic_cast<DictionaryObject*>(made);
        if (dictionary == nullptr) return kNullAtom;
        dictionary->init(source->WeakKeys());
        Enter(object, dictionary->toAtom());
        for (const auto& [key, member] : source->entries()) {
            Atom converted = Convert(key);
            // Keys are objects or interned names, as script's own dictionary keys are.
            if (!IsObjectAtom(converted)) converted = core->internString(core->string(converted))->toAtom();
            const Atom element = Convert(member);
            Step([&] { dictionary->setAtomProperty(converted, element); });
        }
        return dictionary->toAtom();
    }
    default: return kNullAtom;
    }
}

}  // namespace

TelemetryAtomMap::TelemetryAtomMap(zvm::GC* gc)
    : zvm::GCRoot(gc, &m_table, sizeof m_table), m_table(new (gc) AtomHashTable(kAtomMapCapacity)) {}

TelemetryAtomMap::~TelemetryAtomMap() { Clear(); }

Atom TelemetryAtomMap::Find(TlmObject* object) { return m_table->get(ObjectKey(object)); }

void TelemetryAtomMap::Add(TlmObject* object, Atom atom) {
    if (m_table->contains(ObjectKey(object))) return;
    object->AddRef();
    m_table->add(ObjectKey(object), atom);
}

void TelemetryAtomMap::Clear() {
    EmbeddedHashTable& table = m_table->table();
    if (table.size() > 0) {
        for (int32_t i = m_table->next(0); i != 0; i = m_table->next(i)) {
            reinterpret_cast<TlmObject*>(m_table->keyAt(i) & ~static_cast<Atom>(kAtomTagMask))->Release();
        }
    }
    m_table = new (gc()) AtomHashTable(kAtomMapCapacity);
}

Atom PlayerTelemetryAtoms::ConvertToScript(Toplevel* toplevel, const TlmValue& value, TelemetryAtomMap* map,
                                           Exception** pending) {
    Reverse reverse{toplevel, toplevel->core(), map, pending};
    const Atom atom = reverse.Convert(value);
    return *pending != nullptr ? kNullAtom : atom;
}

Exception* PlayerTelemetryAtoms::SendMetric(TelemetrySession* session, const char* name, Atom value, bool byPattern) {
    return ConvertAndSend(value,
                          [&](const TlmValue& converted) { session->WriteScriptValue(name, converted, byPattern); });
}

Exception* PlayerTelemetryAtoms::SendSpanMetric(TelemetrySession* session, const char* name, uint64_t startTime,
                                                Atom value, bool force, bool byPattern) {
    return ConvertAndSend(value, [&](const TlmValue& converted) {
        session->WriteSpanValue(name, startTime, converted, force, byPattern);
    });
}

}  // namespace zvmglue
