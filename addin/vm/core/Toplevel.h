#pragma once
// The global object of one domain of running code: the builtin class objects (by index and the
// nine used most), the alias and wrapper tables, the error throwers by builtin class, the ABC
// u30 reader, and the run-time property, call and type operations that interpreted and compiled
// code share. The host derives from it for its worker classes, code pages, trust and object
// serialisation.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/AtomHashTable.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/RCObject.h"

class AbcScope;
class ClassClosure;
class ClassTable;
class DomainEnv;
class Multiname;
class Namespace;
class String;
class Traits;
class WorkerHost;
class DataInput;
class DataOutput;
class VTable;
class ZvmCore;
class ZvmObject;

class Toplevel : public zvm::GCTraceableObject {
public:
    // Class indexes of the builtin library.
    enum BuiltinClass : uint32_t {
        kObjectClassIndex = 0,
        kClassClassIndex = 1,
        kFunctionClassIndex = 2,
        kNamespaceClassIndex = 3,
        kBooleanClassIndex = 4,
        kNumberClassIndex = 5,
        kIntClassIndex = 6,
        kUintClassIndex = 7,
        kStringClassIndex = 8,
        kArrayClassIndex = 9,
        kVectorClassIndex = 10,
        kVectorObjectClassIndex = 11,
        kVectorIntClassIndex = 12,
        kVectorUIntClassIndex = 13,
        kVectorDoubleClassIndex = 14,
        kMethodClosureClassIndex = 15,
        kErrorClassIndex = 17,
        kDefinitionErrorClassIndex = 18,
        kEvalErrorClassIndex = 19,
        kRangeErrorClassIndex = 20,
        kReferenceErrorClassIndex = 21,
        kSecurityErrorClassIndex = 22,
        kSyntaxErrorClassIndex = 23,
        kTypeErrorClassIndex = 24,
        kURIErrorClassIndex = 25,
        kVerifyErrorClassIndex = 26,
        kUninitializedErrorClassIndex = 27,
        kArgumentErrorClassIndex = 28,
        kIOErrorClassIndex = 29,
        kMemoryErrorClassIndex = 30,
        kIllegalOperationErrorClassIndex = 31,
        kEOFErrorClassIndex = 32,
        kDateClassIndex = 33,
        kDictionaryClassIndex = 43,
        kRegExpClassIndex = 34,
        kJSONClassIndex = 35,
        kXMLClassIndex = 37,
        kXMLListClassIndex = 38,
        kMutexClassIndex = 48,
        kConditionClassIndex = 49,
        kQNameClassIndex = 39,
        // Byte arrays and object streams.
        kObjectEncodingClassIndex = 40,
        kEndianClassIndex = 41,
        kCompressionAlgorithmClassIndex = 42,
        kObjectInputClassIndex = 44,
        kObjectOutputClassIndex = 45,
        kDynamicPropertyOutputClassIndex = 46,
        kByteArrayClassIndex = 54,
    };

    explicit Toplevel(AbcScope* builtinEnv);
    ~Toplevel() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

    // ---- The worker natives' view of this world: made by the workers library on first use and
    // released with the toplevel (the core does not know its type).
    using WorkerHostRelease = void (*)(WorkerHost* host);
    WorkerHost* workerHost() const { return m_workerHost; }
    void setWorkerHost(WorkerHost* host, WorkerHostRelease release);

    // ---- What a host overrides.
    virtual ClassClosure* workerClass() const { return nullptr; }
    virtual ClassClosure* workerDomainClass() const { return nullptr; }
    virtual bool runsTrustedCode() const { return true; }
    virtual uint32_t codePageForCharset(String*) const { return 0; }
    virtual String* decodeWithCodePage(uint32_t codePage, uint32_t count, const uint8_t* input);
    virtual void encodeWithCodePage(uint32_t, String*, void*) {}
    // One value in the object encoding: AMF3 here, ArgumentError 1508 below 3 (a host adds AMF0).
    virtual Atom readObject(uint32_t encoding, DataInput* input);
    virtual void writeObject(uint32_t encoding, DataOutput* output, Atom value);
    virtual String* platformString(const char*) { return nullptr; }
    virtual void loadSymbolBytes(ZvmObject*) {}
    // The object under whose weak reference running code registers class aliases.
    virtual DomainEnv* aliasKey() const;

    // ---- Fields.
    ZvmCore* core() const;
    AbcScope* builtinEnv() const { return m_builtinEnv; }
    ClassTable* classTable() const { return m_classTable; }
    void setClassTable(ClassTable* table) { m_classTable = table; }
    ClassClosure* getBuiltinClass(uint32_t index);
    ClassClosure* objectClass() const { return m_objectClass; }
    ClassClosure* classClass() const { return m_classClass; }
    ClassClosure* functionClass() const { return m_functionClass; }
    ClassClosure* booleanClass() const { return m_booleanClass; }
    ClassClosure* namespaceClass() const { return m_namespaceClass; }
    ClassClosure* numberClass() const { return m_numberClass; }
    ClassClosure* intClass() const { return m_intClass; }
    ClassClosure* uintClass() const { return m_uintClass; }
    ClassClosure* stringClass() const { return m_stringClass; }
    // Object's prototype, which ends every prototype chain; recorded once Function exists.
    ZvmObject* objectPrototype() const { return m_objectPrototype; }
    void setObjectPrototype(ZvmObject* prototype);
    // Each builtin class object records itself as it is made.
    void setObjectClass(ClassClosure* c);
    void setClassClass(ClassClosure* c);
    void setFunctionClass(ClassClosure* c);
    void setBooleanClass(ClassClosure* c);
    void setNamespaceClass(ClassClosure* c);
    void setNumberClass(ClassClosure* c);
    void setIntClass(ClassClosure* c);
    void setUintClass(ClassClosure* c);
    void setStringClass(ClassClosure* c);
    AtomHashTable* aliasTable() const { return m_aliasTable; }
    AtomHashTable* wrapperMap() const { return m_wrapperMap; }
    EmbeddedHashTable& reverseAliasTable() { return m_reverseAliasTable; }

    // ---- Error throwers (ToplevelErrors.cpp); none returns.
    [[noreturn]] void throwError(int32_t id);
    [[noreturn]] void throwErrorArg(int32_t id, String* a);
    [[noreturn]] void throwTypeErrorId(int32_t id);
    [[noreturn]] void throwTypeError(int32_t id, String* a);
    [[noreturn]] void throwTypeError2(int32_t id, String* a, String* b);
    [[noreturn]] void throwTypeErrorNamed(int32_t id, const char* name);
    [[noreturn]] void throwNullArgumentError(const char* name);
    [[noreturn]] void throwArgumentErrorId(int32_t id);
    [[noreturn]] void throwArgumentError(int32_t id, String* a);
    [[noreturn]] void throwArgumentErrorNamed(int32_t id, const char* name);
    [[noreturn]] void throwArgumentError2(int32_t id, String* a, String* b);
    [[noreturn]] void throwRangeError(int32_t id);
    [[noreturn]] void throwRangeErrorArg(int32_t id, String* a);
    [[noreturn]] void throwRangeError2(int32_t id, String* a, String* b);
    [[noreturn]] void throwRangeError3(int32_t id, String* a, String* b, String* c);
    [[noreturn]] void throwReferenceErrorId(int32_t id);
    [[noreturn]] void throwReferenceError(int32_t id, const Multiname* name, const Traits* traits);
    [[noreturn]] void throwReferenceErrorForName(int32_t id, String* name, const Traits* traits);
    [[noreturn]] void throwReferenceErrorString(int32_t id, String* name);
    [[noreturn]] void throwVerifyError(int32_t id);
    [[noreturn]] void throwVerifyErrorArgs(int32_t id, String* a, String* b, String* c);
    [[noreturn]] void throwIOError(int32_t id);
    [[noreturn]] void throwErrorClass30(int32_t id);
    [[noreturn]] void throwIllegalOperationError(int32_t id);
    [[noreturn]] void throwEOFError(int32_t id);
    // By class index with up to three message arguments.
    [[noreturn]] void throwErrorOfClass(uint32_t classIndex, int32_t id, String* a = nullptr, String* b = nullptr,
                                        String* c = nullptr);

    // ---- The ABC reader: VerifyError 1107 for a value of 2^30 or more.
    uint32_t readU30(const uint8_t*& cursor);

    // ---- Run-time operations (ToplevelOperations.cpp).
    Atom getProperty(Atom object, const Multiname* name, VTable* vtable);
    void setProperty(Atom object, const Multiname* name, Atom value, VTable* vtable);
    // The same with the binding getBinding gives for the vtable's traits and the name, looked up
    // (or remembered) by the caller.
    Atom getPropertyBound(Atom object, const Multiname* name, VTable* vtable, uintptr_t binding);
    void setPropertyBound(Atom object, const Multiname* name, Atom value, VTable* vtable, uintptr_t binding);
    Atom getPublicProperty(Atom object, String* name);
    void setPublicProperty(Atom object, String* name, Atom value);
    bool hasProperty(Atom object, const Multiname* name, VTable* vtable);
    Atom in(Atom name, Atom object);
    Atom instanceOf(Atom value, Atom ctor);
    Traits* toClassITraits(Atom cls);
    ZvmObject* toPrototype(Atom atom);
    Traits* toTraits(Atom atom);
    uintptr_t findBindingOrThrow(Traits* traits, const Multiname* name, Traits** declarer);
    Namespace* getDefaultNamespace();
    // ---- E4X names (ToplevelXMLNames.cpp).
    // A name as XML property access reads it: a qualified name as it is; in others the default
    // XML namespace joins the namespaces (TypeError 1082 without one), "*" is the wildcard and a
    // leading "@" makes an attribute name.
    Multiname coerceXMLMultiname(const Multiname* name);
    // ToXMLName of a value (TypeError 1010 for null or undefined): a QName's name, else
    // unqualified in the public namespace.
    Multiname toXMLName(Atom name);
    // ToAttributeName: the same, always an attribute name.
    Multiname toAttributeName(Atom name);

    // ---- Helpers shared with compiled code.
    uintptr_t getBinding(Traits* traits, const Multiname* name);
    uintptr_t getBindingInternal(Traits* traits, const Multiname* name) { return getBinding(traits, name); }
    Atom coerce(Atom atom, Traits* type);
    VTable* toVTable(Atom atom);
    Atom callProperty(Atom base, const Multiname* name, int32_t argc, Atom* argv, VTable* vtable);
    Atom callPropertyBound(Atom base, const Multiname* name, int32_t argc, Atom* argv, VTable* vtable,
                           uintptr_t binding);
    Atom constructProperty(Atom base, const Multiname* name, int32_t argc, Atom* argv, VTable* vtable);

    // ---- Class aliases and wrappers of shared native objects (ToplevelAliases.cpp).
    void registerClassAlias(ZvmObject* global, String* aliasName, ZvmObject* classObject);
    // ReferenceError 1014 when no class is registered under the name for the running code.
    ClassClosure* getClassByAlias(ZvmObject* global, String* aliasName);
    // The last alias registered for the class of these instances, or the empty string.
    String* getAliasName(Traits* itraits);
    // The registered class, or the Object class (for readers that then read an anonymous object).
    ZvmObject* getClassByAliasOrObject(String* alias);
    void addAliasEntry(Atom alias, Atom key, ZvmObject* classObject, bool weakKey);
    // The live script object of a native object, or this one made its wrapper.
    Atom findOrCreateWrapper(const void* native, ZvmObject* script);
    ZvmObject* findWrapper(const void* native);

    // The object's text for an error message (its type name for objects).
    String* describe(Atom value);
    // A multiname of the name in the public namespace of the running API version.
    Multiname publicName(String* name) const;

private:
    [[noreturn]] void throwOf(uint32_t classIndex, int32_t id, String* a, String* b, String* c);
    // The class under the alias as the running code sees it (null when none).
    ZvmObject* lookupAlias(String* alias);
    // Walks a primitive's prototype chain (undefined when absent).
    Atom getPrimitiveProperty(Atom object, const Multiname* name);

    EmbeddedHashTable m_reverseAliasTable;
    zvm::GCMember<AbcScope> m_builtinEnv;
    zvm::GCMember<ClassTable> m_classTable;
    zvm::RCMember<ClassClosure> m_objectClass;
    zvm::RCMember<ClassClosure> m_classClass;
    zvm::RCMember<ClassClosure> m_functionClass;
    zvm::RCMember<ClassClosure> m_booleanClass;
    zvm::RCMember<ClassClosure> m_namespaceClass;
    zvm::RCMember<ClassClosure> m_numberClass;
    zvm::RCMember<ClassClosure> m_intClass;
    zvm::RCMember<ClassClosure> m_uintClass;
    zvm::RCMember<ClassClosure> m_stringClass;
    zvm::RCMember<ZvmObject> m_objectPrototype;
    zvm::GCMember<AtomHashTable> m_aliasTable;
    zvm::GCMember<AtomHashTable> m_wrapperMap;
    WorkerHost* m_workerHost = nullptr;
    WorkerHostRelease m_releaseWorkerHost = nullptr;
};
