#include "vm/core/builtins/Amf3.h"

#include <bit>
#include <cmath>
#include <csetjmp>

#include "vm/core/AbcPool.h"
#include "vm/core/AtomHashTable.h"
#include "vm/core/BuiltinErrors.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ClassTable.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/TextWriter.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "vm/core/builtins/DateObject.h"
#include "vm/core/builtins/DictionaryObject.h"
#include "vm/core/builtins/ErrorClass.h"
#include "vm/core/builtins/FunctionObject.h"
#include "vm/core/builtins/ObjectInputObject.h"
#include "vm/core/builtins/ObjectOutputObject.h"
#include "vm/core/builtins/VectorClass.h"
#include "vm/core/builtins/VectorObject.h"
#include "vm/core/builtins/xml/XMLObject.h"
#include "vm/memory/FixedMalloc.h"

namespace {
constexpr int64_t kMinInteger = -(int64_t{1} << 28);
constexpr int64_t kMaxInteger = (int64_t{1} << 28) - 1;
// Strings, byte arrays, dense parts, vectors and dictionaries: n << 1 | 1 must fit 29 bits.
constexpr uint32_t kMaxCount = (1u << 28) - 1;
constexpr uint32_t kMaxSealedCount = (1u << 25) - 1;
constexpr uint32_t kMaxTraitsIndex = (1u << 27) - 1;
constexpr int32_t kTableCapacity = 8;
constexpr double kMaxTime = 8.64e15;

// Keys of the writer's traits table: the Traits' address as a pointer atom the table traces.
Atom traitsKey(const Traits* t) { return reinterpret_cast<Atom>(t) | kDoubleType; }
Atom infoAtom(AmfTraitsInfo* info) { return reinterpret_cast<Atom>(info) | kDoubleType; }
AmfTraitsInfo* infoOf(Atom atom) { return reinterpret_cast<AmfTraitsInfo*>(atom & ~kAtomTagMask); }
Atom indexAtom(uint32_t i) { return ZvmCore::intToAtom(static_cast<int32_t>(i)); }
bool isObjectAtom(Atom a) { return atomKind(a) == kObjectType && !atomIsNull(a); }
ZvmObject* objectOf(Atom a) { return static_cast<ZvmObject*>(atomPtr(a)); }

// Member flags while the sealed names of a class chain are gathered.
constexpr int32_t kHasGetter = 1;
constexpr int32_t kHasSetter = 2;
constexpr int32_t kTransient = 4;
constexpr int32_t kIsVariable = 8;

}  // namespace

// ---- AmfTraitsInfo

AmfTraitsInfo::AmfTraitsInfo(String* alias, bool dynamic, bool externalizable, AtomHashTable* sealedNames,
                             uint32_t count, ClassClosure* classObject)
    : m_sealedCount(count), m_dynamic(dynamic), m_externalizable(externalizable) {
    m_alias = alias;
    m_sealedNames = sealedNames;
    m_classObject = classObject;
}

String* AmfTraitsInfo::sealedName(uint32_t i) const {
    return static_cast<String*>(atomPtr(m_sealedNames->get(indexAtom(i))));
}

bool AmfTraitsInfo::implementsExternalizable(Traits* itraits) {
    if (itraits == nullptr) return false;
    for (Traits* const* t = itraits->secondarySupertypes(); t != nullptr && *t != nullptr; ++t) {
        Traits* type = *t;
        if (!type->isInterface() || type->name() == nullptr || type->ns() == nullptr) continue;
        if (type->name()->equalsLatin1("IExternalizable") && type->ns()->uri() != nullptr &&
            type->ns()->uri()->equalsLatin1("zorvel.utils")) {
            return true;
        }
    }
    return false;
}

// ---- AmfWriter

AmfTables::AmfTables(zvm::GC* gc)
    : strings(new (gc) AtomHashTable(kTableCapacity)), objects(new (gc) AtomHashTable(kTableCapacity)),
      traits(new (gc) AtomHashTable(kTableCapacity)) {}

AmfWriter::AmfWriter(DataOutput* out, Toplevel* toplevel)
    : m_out(out), m_toplevel(toplevel), m_core(out->core()), m_tables(out->core()->gc()) {}

void AmfWriter::write(const void* source, uint32_t count) { m_out->write(source, count); }

bool AmfWriter::writeSpecial(Atom) { return false; }

void AmfWriter::throwRange() {
    throwBuiltinError(m_core, m_toplevel, kRangeErrorClassIndex, AmfReader::kUnsupportedError);
}

void AmfWriter::throwArgument() {
    throwBuiltinError(m_core, m_toplevel, Toplevel::kArgumentErrorClassIndex, AmfReader::kArgumentError);
}

void AmfWriter::writeMarker(uint8_t marker) { write(&marker, 1); }

void AmfWriter::writeU29(uint32_t value) {
    if (value > AmfReader::kMaxU29) throwRange();
    uint8_t bytes[4];
    uint32_t count;
    if (value < 0x80) {
        bytes[0] = static_cast<uint8_t>(value);
        count = 1;
    } else if (value < 0x4000) {
        bytes[0] = static_cast<uint8_t>(0x80 | (value >> 7));
        bytes[1] = static_cast<uint8_t>(value & 0x7F);
        count = 2;
    } else if (value < 0x200000) {
        bytes[0] = static_cast<uint8_t>(0x80 | (value >> 14));
        bytes[1] = static_cast<uint8_t>(0x80 | ((value >> 7) & 0x7F));
        bytes[2] = static_cast<uint8_t>(value & 0x7F);
        count = 3;
    } else {
        bytes[0] = static_cast<uint8_t>(0x80 | (value >> 22));
        bytes[1] = static_cast<uint8_t>(0x80 | ((value >> 15) & 0x7F));
        bytes[2] = static_cast<uint8_t>(0x80 | ((value >> 8) & 0x7F));
        bytes[3] = static_cast<uint8_t>(value & 0xFF);
        count = 4;
    }
    write(bytes, count);
}

void AmfWriter::writeInlineHeader(uint32_t count) {
    if (count > kMaxCount) throwRange();
    writeU29((count << 1) | 1);
}

void AmfWriter::writeDoubleBody(double value) { writeDouble(value); }

void AmfWriter::writeString(String* s) {
    if (s == nullptr || s->length() == 0) {
        writeU29(1);
        return;
    }
    String* interned = m_core->internString(s);
    const Atom key = interned->toAtom();
    const Atom found = m_tables.strings->get(key);
    if (atomKind(found) == kIntegerType) {
        writeU29(static_cast<uint32_t>(atomToInt(found)) << 1);
        return;
    }
    StringUtf8Buffer utf8(interned);
    const auto length = static_cast<uint32_t>(utf8.length());
    if (length > kMaxCount) throwRange();
    // A reference to the next entry would not fit its U29.
    if (m_tables.stringCount > kMaxCount) throwRange();
    m_tables.strings->add(key, indexAtom(m_tables.stringCount++), m_toplevel);
    writeU29((length << 1) | 1);
    write(utf8.c_str(), length);
}

bool AmfWriter::writeObjectReference(Atom object) {
    const Atom found = m_tables.objects->get(object);
    if (atomKind(found) == kIntegerType) {
        writeU29(static_cast<uint32_t>(atomToInt(found)) << 1);
        return true;
    }
    if (m_tables.objectCount > kMaxCount) throwRange();
    m_tables.objects->add(object, indexAtom(m_tables.objectCount++), m_toplevel);
    return false;
}

bool AmfWriter::isFunction(Atom value) {
    if (!isObjectAtom(value)) return false;
    ZvmObject* o = objectOf(value);
    return o->asMethodClosure() != nullptr || dynamic_cast<FunctionObject*>(o) != nullptr;
}

void AmfWriter::writeAtom(Atom value) {
    if (writeSpecial(value)) return;
    const uint8_t kind = static_cast<uint8_t>(atomKind(value));
    if (value == kUndefinedAtom) {
        writeMarker(AmfReader::kUndefinedMarker);
        return;
    }
    if (atomIsNull(value) || (kind <= kNamespaceType && atomPtr(value) == nullptr)) {
        writeMarker(AmfReader::kNullMarker);
        return;
    }
    if (kind == kBooleanType) {
        writeMarker(value == kTrueAtom ? AmfReader::kTrueMarker : AmfReader::kFalseMarker);
        return;
    }
    if (kind == kIntegerType && atomToInt(value) >= kMinInteger && atomToInt(value) <= kMaxInteger) {
        writeMarker(AmfReader::kIntegerMarker);
        writeU29(static_cast<uint32_t>(atomToInt(value)) & AmfReader::kMaxU29);
        return;
    }
    if (kind == kIntegerType || kind == kDoubleType) {
        const double number =
            kind == kIntegerType ? static_cast<double>(atomToInt(value)) : ZvmCore::atomToDouble(value);
        writeMarker(AmfReader::kDoubleMarker);
        writeDoubleBody(number);
        return;
    }
    if (kind == kStringType) {
        // Too long for a U29 length: refused before the marker is written.
        if (static_cast<uint32_t>(StringUtf8Buffer(static_cast<String*>(atomPtr(value))).length()) > kMaxCount)
            throwRange();
        writeMarker(AmfReader::kStringMarker);
        writeString(static_cast<String*>(atomPtr(value)));
        return;
    }
    // Objects need the toplevel's classes; without one only the byte layer is known.
    if (kind != kObjectType || m_toplevel == nullptr) {
        if (m_toplevel == nullptr) throwRange();
        throwArgument();
    }
    if (isFunction(value)) {
        writeMarker(AmfReader::kUndefinedMarker);
        return;
    }
    ZvmObject* object = objectOf(value);
    if (dynamic_cast<XMLObject*>(object) != nullptr) {
        writeMarker(AmfReader::kXMLMarker);
        if (!writeObjectReference(value)) writeXML(value);
    } else if (auto* date = dynamic_cast<DateObject*>(object)) {
        writeMarker(AmfReader::kDateMarker);
        if (!writeObjectReference(value)) {
            writeU29(1);
            writeDoubleBody(date->valueOf());
        }
    } else if (dynamic_cast<ArrayObject*>(object) != nullptr) {
        writeMarker(AmfReader::kArrayMarker);
        if (!writeObjectReference(value)) writeArray(object);
    } else if (dynamic_cast<ByteArrayObject*>(object) != nullptr) {
        writeMarker(AmfReader::kByteArrayMarker);
        if (!writeObjectReference(value)) writeByteArray(object);
    } else if (dynamic_cast<DictionaryObject*>(object) != nullptr) {
        writeMarker(AmfReader::kDictionaryMarker);
        if (!writeObjectReference(value)) writeDictionary(object);
    } else if (dynamic_cast<IntVectorObject*>(object) != nullptr) {
        writeVector(object, AmfReader::kIntVectorMarker);
    } else if (dynamic_cast<UIntVectorObject*>(object) != nullptr) {
        writeVector(object, AmfReader::kUIntVectorMarker);
    } else if (dynamic_cast<DoubleVectorObject*>(object) != nullptr) {
        writeVector(object, AmfReader::kDoubleVectorMarker);
    } else if (dynamic_cast<ObjectVectorObject*>(object) != nullptr) {
        writeVector(object, AmfReader::kObjectVectorMarker);
    } else {
        writeMarker(AmfReader::kObjectMarker);
        if (!writeObjectReference(value)) writePlainObject(object);
    }
}

void AmfWriter::writeXML(Atom value) {
    String* text = m_core->toXMLString(value);
    // ASCII text is its own UTF-8: a deep value's text can be hundreds of megabytes, not copied.
    if (text->is8Bit() && text->is7Bit()) {
        const auto length = static_cast<uint32_t>(text->length());
        writeInlineHeader(length);
        if (length != 0) write(text->chars8(), length);
        return;
    }
    StringUtf8Buffer utf8(text);
    const auto length = static_cast<uint32_t>(utf8.length());
    writeInlineHeader(length);
    write(utf8.c_str(), length);
}

void AmfWriter::writeByteArray(ZvmObject* object) {
    ByteArrayData& data = static_cast<ByteArrayObject*>(object)->data();
    const uint32_t length = data.length();
    writeInlineHeader(length);
    if (length != 0) write(data.bytes(), length);
}

void AmfWriter::writeArray(ZvmObject* array) {
    const uint32_t length = array->getLengthProperty();
    uint32_t dense = 0;
    while (dense < length && dense < kMaxCount && array->hasUintProperty(dense)) ++dense;
    // The first function among the dense elements ends the dense part; it is written nowhere and
    // the elements after it go by their names.
    for (uint32_t i = 0; i < dense; ++i) {
        if (isFunction(array->getUintProperty(i))) {
            dense = i;
            break;
        }
    }
    writeInlineHeader(dense);
    for (int32_t i = array->nextNameIndex(0); i != 0; i = array->nextNameIndex(i)) {
        const Atom name = array->nextName(i);
        if (atomKind(name) == kIntegerType && atomToInt(name) >= 0 && atomToInt(name) < static_cast<int64_t>(dense))
            continue;
        const Atom v = array->nextValue(i);
        if (isFunction(v)) continue;
        String* text = m_core->string(name);
        if (text->length() == 0) continue;
        writeString(text);
        writeAtom(v);
    }
    writeU29(1);
    for (uint32_t i = 0; i < dense; ++i) writeAtom(array->getUintProperty(i));
}

void AmfWriter::writeDictionary(ZvmObject* object) {
    auto* dictionary = static_cast<DictionaryObject*>(object);
    uint32_t count = 0;
    for (int32_t i = dictionary->nextNameIndex(0); i != 0; i = dictionary->nextNameIndex(i)) ++count;
    writeInlineHeader(count);
    const uint8_t weak = dictionary->heapTable()->weakKeys() ? 1 : 0;
    write(&weak, 1);
    uint32_t written = 0;
    for (int32_t i = dictionary->nextNameIndex(0); i != 0 && written < count;
         i = dictionary->nextNameIndex(i), ++written) {
        const Atom key = dictionary->nextName(i);
        writeAtom(atomKind(key) == kIntegerType ? m_core->string(key)->toAtom() : key);
        writeAtom(dictionary->nextValue(i));
    }
    // Entries a setter or collection removed meanwhile: the count promised them.
    for (; written < count; ++written) {
        writeMarker(AmfReader::kNullMarker);
        writeMarker(AmfReader::kNullMarker);
    }
}

void AmfWriter::writeVector(ZvmObject* object, uint8_t marker) {
    writeMarker(marker);
    if (writeObjectReference(object->toAtom())) return;
    auto* vector = static_cast<VectorBaseObject*>(object);
    const uint32_t length = vector->getLength();
    writeInlineHeader(length);
    const uint8_t fixed = vector->isFixed() ? 1 : 0;
    write(&fixed, 1);
    if (marker == AmfReader::kObjectVectorMarker) {
        Traits* element = vector->vectorClass()->elementTraits();
        writeString(element == nullptr ? m_core->internConstantString("*") : m_toplevel->getAliasName(element));
    }
    for (uint32_t i = 0; i < length && i < vector->getLength(); ++i) {
        const Atom v = vector->getElement(i);
        switch (marker) {
        case AmfReader::kIntVectorMarker: writeU32(static_cast<uint32_t>(m_core->integer(v))); break;
        case AmfReader::kUIntVectorMarker:
            // ToInt32 keeps the bits of any uint.
            writeU32(static_cast<uint32_t>(m_core->integer(v)));
            break;
        case AmfReader::kDoubleVectorMarker: writeDoubleBody(m_core->number(v)); break;
        default: writeAtom(v); break;
        }
    }
}

AmfTraitsInfo* AmfWriter::traitsInfoFor(ZvmObject* object) {
    Traits* traits = object->traits();
    String* alias = m_toplevel->getAliasName(traits);
    const bool externalizable = AmfTraitsInfo::implementsExternalizable(traits);
    if (externalizable && alias->length() == 0) throwArgument();
    zvm::GC* gc = m_core->gc();
    auto* names = new (gc) AtomHashTable(kTableCapacity);
    uint32_t count = 0;
    if (!externalizable) {
        // Flags by name, and the names in order of first appearance: own class first.
        auto* flags = new (gc) AtomHashTable(kTableCapacity);
        auto* order = new (gc) AtomHashTable(kTableCapacity);
        uint32_t seen = 0;
        String* transient = m_core->internConstantString("Transient");
        for (Traits* level = traits; level != nullptr; level = level->base()) {
            AbcPool* pool = level->pool();
            if (pool == nullptr || level->traitsPos() == nullptr) continue;
            TraitEntryReader reader(level);
            TraitEntry entry;
            while (reader.next(entry)) {
                int32_t flag;
                if (entry.kind() == TraitEntry::kSlot) {
                    flag = kIsVariable;
                } else if (entry.kind() == TraitEntry::kGetter) {
                    flag = kHasGetter;
                } else if (entry.kind() == TraitEntry::kSetter) {
                    flag = kHasSetter;
                } else {
                    continue;
                }
                Multiname mn;
                pool->parseQName(entry.name, mn, m_toplevel);
                Namespace* ns = mn.getNamespace(0);
                if (ns == nullptr || !ns->isPublic() || mn.name() == nullptr) continue;
                if (entry.metadataPos != nullptr &&
                    pool->hasMetadataName(static_cast<uint32_t>(entry.metadataPos - pool->abcStart()), transient)) {
                    flag |= kTransient;
                }
                const Atom key = m_core->internString(mn.name())->toAtom();
                const Atom old = flags->get(key);
                if (atomKind(old) != kIntegerType) {
                    order->add(indexAtom(seen++), key, m_toplevel);
                    flags->add(key, ZvmCore::intToAtom(flag), m_toplevel);
                } else {
                    flags->add(key, ZvmCore::intToAtom(static_cast<int32_t>(atomToInt(old)) | flag), m_toplevel);
                }
            }
        }
        for (uint32_t i = 0; i < seen; ++i) {
            const Atom key = order->get(indexAtom(i));
            const auto flag = static_cast<int32_t>(atomToInt(flags->get(key)));
            if ((flag & kTransient) != 0) continue;
            const bool variable = (flag & kIsVariable) != 0;
            const bool readWrite = (flag & (kHasGetter | kHasSetter)) == (kHasGetter | kHasSetter);
            if (!variable && !readWrite) continue;
            if (count >= kMaxSealedCount) throwRange();
            names->add(indexAtom(count++), key, m_toplevel);
        }
    }
    return new (gc) AmfTraitsInfo(alias, traits->isDynamic(), externalizable, names, count, nullptr);
}

namespace {

// Calls the function of value with the arguments (receiver first) in an exception frame, so that
// the caller can detach its wrapper before the exception goes on.
Exception* callGuarded(ZvmCore* core, ZvmObject* function, int32_t argc, Atom* argv) {
    ExceptionFrame frame;
    frame.beginTry(core);
    if (setjmp(frame.jumpBuffer) == 0) {
        function->call(argc, argv);
        frame.endTry();
        return nullptr;
    }
    frame.beginCatch();
    return core->pendingException();
}

Exception* callPropertyGuarded(Toplevel* toplevel, Atom object, const char* name, Atom argument) {
    ZvmCore* core = toplevel->core();
    ExceptionFrame frame;
    frame.beginTry(core);
    if (setjmp(frame.jumpBuffer) == 0) {
        Multiname mn = toplevel->publicName(core->internConstantString(name));
        Atom argv[2] = {object, argument};
        toplevel->callProperty(object, &mn, 1, argv, objectOf(object)->vtable());
        frame.endTry();
        return nullptr;
    }
    frame.beginCatch();
    return core->pendingException();
}

}  // namespace

void AmfWriter::writePlainObject(ZvmObject* object) {
    Traits* traits = object->traits();
    const Atom key = traitsKey(traits);
    const Atom found = m_tables.traits->get(key);
    AmfTraitsInfo* info;
    if (atomKind(found) == kDoubleType && found != kDoubleType) {
        info = infoOf(found);
        const auto index = static_cast<uint32_t>(atomToInt(m_tables.traits->get(infoAtom(info))));
        writeU29((index << 2) | 1);
    } else {
        info = traitsInfoFor(object);
        if (m_tables.traitsCount > kMaxTraitsIndex) throwRange();
        m_tables.traits->add(key, infoAtom(info), m_toplevel);
        m_tables.traits->add(infoAtom(info), indexAtom(m_tables.traitsCount++), m_toplevel);
        writeU29((info->sealedCount() << 4) | (info->dynamic() ? 8u : 0u) | (info->externalizable() ? 4u : 0u) | 3u);
        writeString(info->alias());
        for (uint32_t i = 0; i < info->sealedCount(); ++i) writeString(info->sealedName(i));
    }
    if (info->externalizable()) {
        auto* output = ObjectOutputObject::newFor(m_toplevel, this);
        Exception* caught = callPropertyGuarded(m_toplevel, object->toAtom(), "writeExternal", output->toAtom());
        output->detach();
        if (caught != nullptr) m_core->throwException(caught);
        return;
    }
    for (uint32_t i = 0; i < info->sealedCount(); ++i) {
        writeAtom(m_toplevel->getPublicProperty(object->toAtom(), info->sealedName(i)));
    }
    if (info->dynamic()) {
        writeDynamicPart(object);
        writeU29(1);
    }
}

Atom AmfWriter::dynamicPropertyWriter(Toplevel* toplevel) {
    ClassClosure* encoding = toplevel->getBuiltinClass(Toplevel::kObjectEncodingClassIndex);
    if (encoding == nullptr) return kUndefinedAtom;
    // Read only where the class declares it: a sealed class object refuses other names.
    Multiname name = toplevel->publicName(toplevel->core()->internConstantString("dynamicPropertyWriter"));
    if (!toplevel->hasProperty(encoding->toAtom(), &name, encoding->vtable())) return kUndefinedAtom;
    const Atom writer = toplevel->getProperty(encoding->toAtom(), &name, encoding->vtable());
    return isObjectAtom(writer) ? writer : kUndefinedAtom;
}

bool AmfWriter::writeThroughPropertyWriter(Atom writer, ZvmObject* object) {
    const Atom function = m_toplevel->getPublicProperty(writer, m_core->internConstantString("writeDynamicProperties"));
    if (!isFunction(function)) return false;
    auto* output = DynamicPropertyOutputObject::newFor(m_toplevel, this);
    Atom argv[3] = {writer, object->toAtom(), output->toAtom()};
    Exception* caught = callGuarded(m_core, objectOf(function), 2, argv);
    output->detach();
    if (caught != nullptr) m_core->throwException(caught);
    return true;
}

void AmfWriter::writeDynamicPart(ZvmObject* object) {
    const Atom writer = dynamicPropertyWriter(m_toplevel);
    if (writer != kUndefinedAtom) {
        writeThroughPropertyWriter(writer, object);
        return;
    }
    for (int32_t i = object->nextNameIndex(0); i != 0; i = object->nextNameIndex(i)) {
        const Atom v = object->nextValue(i);
        if (isFunction(v)) continue;
        String* name = m_core->string(object->nextName(i));
        if (name->length() == 0) continue;
        writeString(name);
        writeAtom(v);
    }
}

void AmfWriter::writeDynamicProperty(String* name, Atom value) {
    if (name == nullptr) {
        if (m_toplevel == nullptr) throwRange();
        m_toplevel->throwNullArgumentError("name");
    }
    writeString(name);
    writeAtom(value);
}

// ---- AmfReader

AmfReader::AmfReader(DataInput* in, Toplevel* toplevel)
    : m_in(in), m_toplevel(toplevel), m_core(in->core()), m_tables(in->core()->gc()) {}

bool AmfReader::readSpecial(uint8_t, Atom*) { return false; }

void AmfReader::read(void* destination, uint32_t count) { readExact(destination, count); }

void AmfReader::readExact(void* destination, uint32_t count) {
    if (m_in->available() < count) throwBuiltinError(m_core, m_toplevel, kEOFErrorClassIndex, DataIOBase::kEOFError);
    if (count != 0) m_in->read(destination, count);
}

uint8_t AmfReader::readByte() {
    uint8_t byte;
    readExact(&byte, 1);
    return byte;
}

uint32_t AmfReader::readU29() {
    uint32_t value = 0;
    for (int i = 0; i < 3; ++i) {
        const uint8_t byte = readByte();
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0) return value;
    }
    return (value << 8) | readByte();
}

double AmfReader::readDoubleBody() {
    checkAvailable(8);
    return readDouble();
}

void AmfReader::checkCount(uint32_t count, uint32_t perElement) {
    // A count the remaining bytes cannot hold is refused before anything is sized by it.
    if (uint64_t{count} * perElement > m_in->available()) {
        throwBuiltinError(m_core, m_toplevel, kEOFErrorClassIndex, DataIOBase::kEOFError);
    }
}

void AmfReader::unsupported() { throwBuiltinError(m_core, m_toplevel, kRangeErrorClassIndex, kUnsupportedError); }

void AmfReader::throwArgument(int32_t id) {
    throwBuiltinError(m_core, m_toplevel, Toplevel::kArgumentErrorClassIndex, id);
}

String* AmfReader::readUtf8(uint32_t length) {
    if (length == 0) return m_core->emptyString();
    checkCount(length, 1);
    zvm::FixedMalloc* scratch = zvm::FixedMalloc::GetFixedMalloc(zvm::FixedMalloc::kByteArraySlice);
    auto* bytes = static_cast<uint8_t*>(scratch->alloc(length, zvm::FixedMalloc::kMayFail));
    if (bytes == nullptr)
        throwBuiltinError(m_core, m_toplevel, Toplevel::kMemoryErrorClassIndex, DataIOBase::kMemoryError);
    m_in->read(bytes, length);
    String* text = String::createUTF8(m_core, reinterpret_cast<const char*>(bytes), static_cast<int32_t>(length));
    scratch->free(bytes);
    if (text == nullptr) unsupported();
    return text;
}

String* AmfReader::readString() {
    const uint32_t header = readU29();
    if ((header & 1) == 0) {
        const uint32_t index = header >> 1;
        if (index >= m_tables.stringCount) unsupported();
        return static_cast<String*>(atomPtr(m_tables.strings->get(indexAtom(index))));
    }
    const uint32_t length = header >> 1;
    if (length == 0) return m_core->emptyString();
    // Values stay fresh strings; names are interned where they are used.
    String* text = readUtf8(length);
    if (m_tables.stringCount < kMaxCount)
        m_tables.strings->add(indexAtom(m_tables.stringCount++), text->toAtom(), m_toplevel);
    return text;
}

Atom AmfReader::objectReference(uint32_t header) {
    const uint32_t index = header >> 1;
    if (index >= m_tables.objectCount) unsupported();
    return m_tables.objects->get(indexAtom(index));
}

void AmfReader::enterObject(Atom object) {
    if (m_tables.objectCount < kMaxCount) m_tables.objects->add(indexAtom(m_tables.objectCount++), object, m_toplevel);
}

Atom AmfReader::readAtom() {
    // Values nest as deep as the peer likes: every value checks the native stack.
    m_core->stackCheck(m_toplevel);
    const uint8_t marker = readByte();
    Atom special = kUndefinedAtom;
    if (readSpecial(marker, &special)) return special;
    switch (marker) {
    case kUndefinedMarker: return kUndefinedAtom;
    case kNullMarker: return kNullAtom;
    case kFalseMarker: return kFalseAtom;
    case kTrueMarker: return kTrueAtom;
    case kIntegerMarker: {
        const uint32_t raw = readU29();
        // Sign-extend the 29 bits.
        const auto value = static_cast<int32_t>(raw << 3) >> 3;
        return ZvmCore::intToAtom(value);
    }
    case kDoubleMarker: return m_core->doubleToAtom(readDoubleBody());
    case kStringMarker: return readString()->toAtom();
    default: break;
    }
    if (m_toplevel == nullptr) unsupported();
    switch (marker) {
    case kXMLDocumentMarker:
    case kXMLMarker: return readXML();
    case kDateMarker: return readDate();
    case kArrayMarker: return readArray();
    case kObjectMarker: return readObjectBody();
    case kByteArrayMarker: return readByteArray();
    case kIntVectorMarker:
    case kUIntVectorMarker:
    case kDoubleVectorMarker:
    case kObjectVectorMarker: return readVector(marker);
    case kDictionaryMarker: return readDictionary();
    case 18:
    case 19: throwArgument(kArgumentError);
    default: unsupported();
    }
}

Atom AmfReader::readXML() {
    const uint32_t header = readU29();
    if ((header & 1) == 0) return objectReference(header);
    String* text = readUtf8(header >> 1);
    ClassClosure* xmlClass = m_toplevel->getBuiltinClass(Toplevel::kXMLClassIndex);
    Atom argv[2] = {xmlClass->toAtom(), text->toAtom()};
    const Atom xml = xmlClass->construct(1, argv);
    enterObject(xml);
    return xml;
}

Atom AmfReader::readDate() {
    const uint32_t header = readU29();
    if ((header & 1) == 0) return objectReference(header);
    double t = readDoubleBody();
    if (!std::isfinite(t) || std::fabs(t) > kMaxTime) {
        t = std::nan("");
    } else {
        t = std::trunc(t) + 0.0;
    }
    // Made directly: the class's constructor does not run.
    auto* date = ClassClosure::newNativeInstance<DateObject>(m_toplevel->getBuiltinClass(Toplevel::kDateClassIndex));
    date->_setTime(t);
    enterObject(date->toAtom());
    return date->toAtom();
}

Atom AmfReader::readArray() {
    const uint32_t header = readU29();
    if ((header & 1) == 0) return objectReference(header);
    const uint32_t dense = header >> 1;
    checkCount(dense, 1);
    // Grown as the elements arrive, never sized by the stream's count.
    ArrayObject* array = ArrayClass::newArray(m_toplevel->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    enterObject(array->toAtom());
    for (;;) {
        String* name = readString();
        if (name->length() == 0) break;
        const Atom value = readAtom();
        safeSet(array->toAtom(), name, value);
    }
    for (uint32_t i = 0; i < dense; ++i) array->setUintProperty(i, readAtom());
    return array->toAtom();
}

Atom AmfReader::readByteArray() {
    const uint32_t header = readU29();
    if ((header & 1) == 0) return objectReference(header);
    const uint32_t length = header >> 1;
    checkCount(length, 1);
    // A toplevel whose library has no ByteArray class cannot make one.
    ClassTable* table = m_toplevel->classTable();
    ClassClosure* cls = table != nullptr && table->count() > Toplevel::kByteArrayClassIndex
                            ? m_toplevel->getBuiltinClass(Toplevel::kByteArrayClassIndex)
                            : nullptr;
    auto* bytes = cls != nullptr ? dynamic_cast<ByteArrayObject*>(cls->constructNoArgs()) : nullptr;
    if (bytes == nullptr) unsupported();
    enterObject(bytes->toAtom());
    if (length != 0) {
        ByteArrayData& data = bytes->data();
        data.setLength(length, false);
        readExact(data.getWritableBuffer(), length);
    }
    return bytes->toAtom();
}

Atom AmfReader::readVector(uint8_t marker) {
    const uint32_t header = readU29();
    if ((header & 1) == 0) return objectReference(header);
    const uint32_t length = header >> 1;
    const bool fixed = readByte() != 0;
    const uint32_t perElement = marker == kDoubleVectorMarker ? 8 : marker == kObjectVectorMarker ? 1 : 4;
    checkCount(length, perElement);
    TypedVectorClass* cls;
    if (marker == kIntVectorMarker) {
        cls = static_cast<TypedVectorClass*>(m_toplevel->getBuiltinClass(Toplevel::kVectorIntClassIndex));
    } else if (marker == kUIntVectorMarker) {
        cls = static_cast<TypedVectorClass*>(m_toplevel->getBuiltinClass(Toplevel::kVectorUIntClassIndex));
    } else if (marker == kDoubleVectorMarker) {
        cls = static_cast<TypedVectorClass*>(m_toplevel->getBuiltinClass(Toplevel::kVectorDoubleClassIndex));
    } else {
        String* typeName = readString();
        checkCount(length, 1);
        if (typeName->equalsLatin1("*")) {
            cls = static_cast<TypedVectorClass*>(m_toplevel->getBuiltinClass(Toplevel::kVectorObjectClassIndex));
        } else {
            ZvmObject* element = m_toplevel->getClassByAliasOrObject(typeName);
            auto* vectorClass = static_cast<VectorClass*>(m_toplevel->getBuiltinClass(Toplevel::kVectorClassIndex));
            cls = vectorClass->applyType(element != nullptr ? element->asClassClosure() : nullptr);
        }
    }
    VectorBaseObject* vector = cls->newVector(0, false);
    enterObject(vector->toAtom());
    for (uint32_t i = 0; i < length; ++i) {
        Atom value;
        if (marker == kIntVectorMarker) {
            value = ZvmCore::intToAtom(static_cast<int32_t>(readU32()));
        } else if (marker == kUIntVectorMarker) {
            value = m_core->uintToAtom(readU32());
        } else if (marker == kDoubleVectorMarker) {
            value = m_core->doubleToAtom(readDoubleBody());
        } else {
            value = readAtom();
        }
        vector->push(value);
    }
    vector->setFixed(fixed);
    return vector->toAtom();
}

Atom AmfReader::readDictionary() {
    const uint32_t header = readU29();
    if ((header & 1) == 0) return objectReference(header);
    const uint32_t count = header >> 1;
    const bool weakKeys = readByte() != 0;
    // A key and a value take a byte each at least.
    checkCount(count, 2);
    ZvmObject* made = m_toplevel->getBuiltinClass(Toplevel::kDictionaryClassIndex)->constructNoArgs();
    auto* dictionary = dynamic_cast<DictionaryObject*>(made);
    if (dictionary == nullptr) unsupported();
    dictionary->init(weakKeys);
    enterObject(dictionary->toAtom());
    for (uint32_t i = 0; i < count; ++i) {
        Atom key = readAtom();
        if (atomKind(key) == kStringType && !atomIsNull(key)) {
            key = m_core->internStringAtom(key)->toAtom();
        } else if (!isObjectAtom(key)) {
            throwArgument(kArgumentError);
        }
        const Atom value = readAtom();
        dictionary->setAtomProperty(key, value);
    }
    return dictionary->toAtom();
}

Atom AmfReader::readObjectBody() {
    const uint32_t header = readU29();
    if ((header & 1) == 0) return objectReference(header);
    AmfTraitsInfo* info;
    if ((header & 3) == 1) {
        const uint32_t index = header >> 2;
        if (index >= m_tables.traitsCount) unsupported();
        info = infoOf(m_tables.traits->get(indexAtom(index)));
    } else {
        const bool externalizable = (header & 4) != 0;
        const bool dynamic = (header & 8) != 0;
        const uint32_t count = header >> 4;
        String* alias = readString();
        ZvmObject* found = m_toplevel->getClassByAliasOrObject(alias);
        ClassClosure* cls = found != nullptr ? found->asClassClosure() : nullptr;
        if (cls == nullptr) cls = m_toplevel->objectClass();
        if (externalizable && !AmfTraitsInfo::implementsExternalizable(cls->itraits())) {
            m_toplevel->throwArgumentError(kNotExternalizableError, alias);
        }
        checkCount(count, 1);
        auto* names = new (m_core->gc()) AtomHashTable(kTableCapacity);
        for (uint32_t i = 0; i < count; ++i) {
            names->add(indexAtom(i), m_core->internString(readString())->toAtom(), m_toplevel);
        }
        info = new (m_core->gc()) AmfTraitsInfo(alias, dynamic, externalizable, names, count, cls);
        if (m_tables.traitsCount < kMaxTraitsIndex)
            m_tables.traits->add(indexAtom(m_tables.traitsCount++), infoAtom(info), m_toplevel);
    }
    ZvmObject* object = info->classObject()->constructNoArgs();
    const Atom atom = object->toAtom();
    enterObject(atom);
    if (info->externalizable()) {
        auto* input = ObjectInputObject::newFor(m_toplevel, this);
        Exception* caught = callPropertyGuarded(m_toplevel, atom, "readExternal", input->toAtom());
        input->detach();
        if (caught != nullptr) m_core->throwException(caught);
        return atom;
    }
    for (uint32_t i = 0; i < info->sealedCount(); ++i) {
        const Atom value = readAtom();
        safeSet(atom, info->sealedName(i), value);
    }
    if (info->dynamic()) {
        for (;;) {
            String* name = readString();
            if (name->length() == 0) break;
            const Atom value = readAtom();
            safeSet(atom, name, value);
        }
    }
    return atom;
}

void AmfReader::safeSet(Atom object, String* name, Atom value) {
    ExceptionFrame frame;
    frame.beginTry(m_core);
    if (setjmp(frame.jumpBuffer) == 0) {
        m_toplevel->setPublicProperty(object, name, value);
        frame.endTry();
        return;
    }
    frame.beginCatch();
    const Atom thrown = m_core->pendingException()->value();
    // The error's own text, without running script: a member setter already failed once.
    String* text = nullptr;
    if (isObjectAtom(thrown)) {
        if (auto* error = dynamic_cast<ErrorObject*>(objectOf(thrown))) text = error->toString();
    }
    if (text == nullptr) text = m_core->safeString(thrown);
    m_core->console().writeString(text).writeCString("\n");
}
