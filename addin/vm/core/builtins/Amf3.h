#pragma once
// Script values in AMF3 through any byte source or sink (a ByteArray at its position, a socket,
// an object stream): primitives, strings, XML, dates, arrays, plain and class objects (sealed
// members, dynamic members, aliases, externalizable classes), byte arrays, the four vector kinds
// and dictionaries, with the three reference tables of one top-level value. The writer and the
// reader are byte sinks and sources of their own, so that the byte order an object stream sets
// holds for the rest of that stream. Neither owns memory outside the collected heap: their tables
// are collected objects, so a throw leaves nothing behind.
//
// Without a toplevel (tests of the byte layer alone) only primitives and strings are known; any
// other value or marker is RangeError 2006.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/builtins/DataIOBase.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/RCObject.h"

class AtomHashTable;
class ClassClosure;
class String;
class Toplevel;
class Traits;
class ZvmObject;

// One traits description of a stream: what the writer derived from a class, or what the reader
// read (and the class it instantiates). Sealed names are kept by position in a table.
class AmfTraitsInfo : public zvm::GCTraceableObject {
public:
    AmfTraitsInfo(String* alias, bool dynamic, bool externalizable, AtomHashTable* sealedNames, uint32_t count,
                  ClassClosure* classObject);
    String* alias() const { return m_alias; }
    bool dynamic() const { return m_dynamic; }
    bool externalizable() const { return m_externalizable; }
    uint32_t sealedCount() const { return m_sealedCount; }
    String* sealedName(uint32_t i) const;
    ClassClosure* classObject() const { return m_classObject; }

    // The class implements zorvel.utils.IExternalizable.
    static bool implementsExternalizable(Traits* itraits);

private:
#define AMF_TRAITS_INFO_FIELDS(F)                                                                                      \
    F(zvm::RCMember<String>, m_alias)                                                                                  \
    F(zvm::GCMember<AtomHashTable>, m_sealedNames)                                                                     \
    F(zvm::RCMember<ClassClosure>, m_classObject)                                                                      \
    F(uint32_t, m_sealedCount)                                                                                         \
    F(bool, m_dynamic)                                                                                                 \
    F(bool, m_externalizable)
    ZVM_GC_FIELDS(zvm::GCTraceableObject, AMF_TRAITS_INFO_FIELDS)
};

// The three reference tables of one top-level value and their sizes (the next index of each).
// Collected tables: the coder that holds them lives on the native stack, which the collector scans.
struct AmfTables {
    explicit AmfTables(zvm::GC* gc);
    AtomHashTable* strings;
    AtomHashTable* objects;
    AtomHashTable* traits;
    uint32_t stringCount = 0;
    uint32_t objectCount = 0;
    uint32_t traitsCount = 0;
};

class AmfWriter : public DataOutput {
public:
    AmfWriter(DataOutput* out, Toplevel* toplevel);
    Toplevel* toplevel() const override { return m_toplevel; }
    ZvmCore* core() const override { return m_core; }
    void write(const void* source, uint32_t count) override;

    // Sees every value first; the base handles none.
    virtual bool writeSpecial(Atom value);
    // One value with its marker.
    void writeAtom(Atom value);
    // A string body (names, aliases): inline or a reference; RangeError 2006 past 2^28 - 1 bytes.
    void writeString(String* s);
    // RangeError 2006 above 0x1FFFFFFF.
    void writeU29(uint32_t value);
    // A dynamic member written by a property writer: its name, then its value. TypeError 2007
    // "name" for a null name.
    virtual void writeDynamicProperty(String* name, Atom value);
    // The object set as ObjectEncoding.dynamicPropertyWriter, or undefined.
    static Atom dynamicPropertyWriter(Toplevel* toplevel);
    // Hands object to the writer's writeDynamicProperties with an output over this writer;
    // false when the writer has no such method. The method's error is thrown again.
    bool writeThroughPropertyWriter(Atom writer, ZvmObject* object);

    // Kept for callers of the byte layer: one value.
    void write(Atom value) { writeAtom(value); }

    // The class description this encoding gives object: alias, dynamic, its public sealed members
    // (variables and read-write accessors, none marked Transient). ArgumentError for an
    // externalizable class without an alias.
    AmfTraitsInfo* traitsInfoFor(ZvmObject* object);
    // Functions and method closures, which this encoding leaves out.
    static bool isFunction(Atom value);

private:
    void writeMarker(uint8_t marker);
    void writeDoubleBody(double value);
    // The reference to an object already written (true), or the object entered (false).
    bool writeObjectReference(Atom object);
    void writeInlineHeader(uint32_t count);
    void writeXML(Atom value);
    void writeArray(ZvmObject* array);
    void writePlainObject(ZvmObject* object);
    void writeVector(ZvmObject* vector, uint8_t marker);
    void writeDictionary(ZvmObject* dictionary);
    void writeByteArray(ZvmObject* bytes);
    // The dynamic part of an object, by the property writer when one is set.
    void writeDynamicPart(ZvmObject* object);
    [[noreturn]] void throwRange();
    [[noreturn]] void throwArgument();

    DataOutput* m_out;
    Toplevel* m_toplevel;
    ZvmCore* m_core;
    // Strings, objects and traits by identity (traits by their Traits), to their indices.
    AmfTables m_tables;
};

class AmfReader : public DataInput {
public:
    static constexpr int32_t kUnsupportedError = 2006;
    static constexpr int32_t kArgumentError = 2004;
    static constexpr int32_t kNotExternalizableError = 2173;
    static constexpr uint32_t kMaxU29 = (1u << 29) - 1;
    enum Marker : uint8_t {
        kUndefinedMarker = 0,
        kNullMarker = 1,
        kFalseMarker = 2,
        kTrueMarker = 3,
        kIntegerMarker = 4,
        kDoubleMarker = 5,
        kStringMarker = 6,
        kXMLDocumentMarker = 7,
        kDateMarker = 8,
        kArrayMarker = 9,
        kObjectMarker = 10,
        kXMLMarker = 11,
        kByteArrayMarker = 12,
        kIntVectorMarker = 13,
        kUIntVectorMarker = 14,
        kDoubleVectorMarker = 15,
        kObjectVectorMarker = 16,
        kDictionaryMarker = 17,
    };

    AmfReader(DataInput* in, Toplevel* toplevel);
    Toplevel* toplevel() const override { return m_toplevel; }
    ZvmCore* core() const override { return m_core; }
    uint32_t available() override { return m_in->available(); }
    void read(void* destination, uint32_t count) override;

    // Called after each marker byte, before it is interpreted; the base handles none.
    virtual bool readSpecial(uint8_t marker, Atom* out);
    // One marker and its value.
    Atom readAtom();
    // A string body.
    String* readString();
    uint32_t readU29();

    // Kept for callers of the byte layer: one value.
    Atom read() { return readAtom(); }

private:
    // Exactly count bytes, or EOFError 2030 through this reader's toplevel.
    void readExact(void* destination, uint32_t count);
    uint8_t readByte();
    double readDoubleBody();
    // EOFError 2030 unless count elements of at least perElement bytes each can follow.
    void checkCount(uint32_t count, uint32_t perElement);
    Atom objectReference(uint32_t header);
    void enterObject(Atom object);
    String* readUtf8(uint32_t length);
    Atom readXML();
    Atom readDate();
    Atom readArray();
    Atom readObjectBody();
    Atom readByteArray();
    Atom readVector(uint8_t marker);
    Atom readDictionary();
    // A member set by its public name; a throw goes to the console and reading goes on.
    void safeSet(Atom object, String* name, Atom value);
    [[noreturn]] void unsupported();
    [[noreturn]] void throwArgument(int32_t id);

    DataInput* m_in;
    Toplevel* m_toplevel;
    ZvmCore* m_core;
    // Index (int atom) to string, object or traits info.
    AmfTables m_tables;
};
