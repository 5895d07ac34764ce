#pragma once
// The type a value is described by, its qualified class names, and the description object of
// that type: its name and kind, and under the flags its bases, interfaces, metadata, constructor
// parameters and public members, each as plain objects and Arrays of script values.

#include <cstdint>

#include "vm/core/Atom.h"

class AbcPool;
class ArrayObject;
class MethodInfo;
class Namespace;
class String;
class Toplevel;
class Traits;
class ZvmObject;

class TypeDescriber {
public:
    enum Flags : uint32_t {
        HIDE_NSURI_METHODS = 0x0001,
        INCLUDE_BASES = 0x0002,
        INCLUDE_INTERFACES = 0x0004,
        INCLUDE_VARIABLES = 0x0008,
        INCLUDE_ACCESSORS = 0x0010,
        INCLUDE_METHODS = 0x0020,
        INCLUDE_METADATA = 0x0040,
        INCLUDE_CONSTRUCTOR = 0x0080,
        INCLUDE_TRAITS = 0x0100,
        USE_ITRAITS = 0x0200,
        HIDE_OBJECT = 0x0400,
        ZORVEL10_FLAGS = 0x05FF,
    };

    // Null when the value has no type (or, with useItraits, its type has no instance type).
    static Traits* traitsOf(Toplevel* toplevel, Atom value, bool useItraits);
    // "pkg::Name", or null when there is no type.
    static String* qualifiedClassName(Toplevel* toplevel, Atom value);
    // The base type's, or null when there is none.
    static String* qualifiedSuperclassName(Toplevel* toplevel, Atom value);

    explicit TypeDescriber(Toplevel* toplevel) : m_toplevel(toplevel) {}

    // The type object of the value, or null when it has no type.
    Atom describeType(Atom value, uint32_t flags);
    // The traits object, or null without INCLUDE_TRAITS.
    Atom describeTraits(Traits* traits, uint32_t flags);

private:
    enum Key : uint8_t {
        kAccess,
        kAccessors,
        kApi,
        kAny,
        kBases,
        kConstructor,
        kDeclaredBy,
        kEmpty,
        kInterfaces,
        kIsDynamic,
        kIsFinal,
        kIsStatic,
        kKey,
        kMetadata,
        kMethod,
        kMethods,
        kName,
        kNative,
        kOptional,
        kParameters,
        kReadonly,
        kReadwrite,
        kReturnType,
        kTraits,
        kType,
        kUri,
        kValue,
        kVariables,
        kWriteonly,
        kKeyCount
    };

    String* key(Key k);
    Atom keyAtom(Key k);
    ZvmObject* newObject();
    ArrayObject* newArray();
    void set(ZvmObject* object, Key k, Atom value);
    Atom typeName(Traits* t);
    Atom describeParameters(MethodInfo* method);
    // The metadata list whose count stands at pos, or null when it holds none.
    Atom describeMetadataList(AbcPool* pool, const uint8_t* pos);
    Atom describeMetadata(AbcPool* pool, uint32_t index);
    // Appends a list's entries to an Array (made when first needed).
    void appendMetadata(ArrayObject*& into, AbcPool* pool, const uint8_t* pos);

    Toplevel* m_toplevel;
    String* m_keys[kKeyCount] = {};
};
