#pragma once
// Turns one ABC file into an AbcPool. Every field is bounds-checked before it is read and every
// index checked against its pool, so the pool's lazy readers can trust the positions recorded
// here. A defect stops the decode with its VerifyError id; the half-filled pool and the decoder
// are left to the collector. Names the file defines go into the pool's own tables while it is
// read and reach the domain only once the whole file has been accepted, so a refused file
// defines nothing.
//
// The decoder lives in the collector (not on the stack) because a defect unwinds by long jump:
// its lists must not need a destructor to run.

#include <cstdint>

#include "vm/core/AbcBuffer.h"
#include "vm/core/AbcTypeModel.h"
#include "vm/core/CoreConstants.h"
#include "vm/core/Lists.h"
#include "vm/memory/GCObject.h"

class AbcPool;
class Domain;
class MethodInfo;
class Multiname;
class Namespace;
class String;
class Toplevel;
class Traits;
class ZvmCore;
struct NativeLibrary;

class AbcDecoder : public zvm::GCTraceableObject {
public:
    // Files addressed with 32-bit positions: at most this many bytes.
    static constexpr uint64_t kMaxFileSize = 0x7FFFFFFF;
    static constexpr uint32_t kMaxInterfaces = 0x0FFFFFFF;
    static constexpr uint32_t kDefaultInstanceSize = 32;
    static constexpr uint32_t kDefaultClassSize = 48;

    // Never returns null: a defect goes to the toplevel, or to fatalVmError without one.
    static AbcPool* decode(ZvmCore* core, const AbcBuffer& buffer, Toplevel* toplevel, Domain* domain,
                           const NativeLibrary* natives, int32_t apiVersion);

    // The engine's constant slot of a builtin instance type.
    static constexpr int32_t typeSlot(int32_t builtinCode) { return kFirstTypeSlot + builtinCode - 1; }

    ~AbcDecoder() override;
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    AbcDecoder(ZvmCore* core, AbcPool* pool, Toplevel* toplevel, Domain* domain, const NativeLibrary* natives);

    [[noreturn]] void fail(int32_t errorId) const;
    void need(uint64_t bytes) const;
    uint8_t readU8();
    uint16_t readU16();
    double readD64();
    uint32_t readVu32();
    uint32_t readU30();
    void checkFits(uint32_t count) const;
    uint32_t offsetOf(const uint8_t* at) const { return static_cast<uint32_t>(at - m_start); }

    Namespace* readNamespaceRef();
    String* readStringRef();
    uint32_t readTraitName(Multiname& name);
    MethodInfo* methodAt(uint32_t index) const;
    Traits* resolveTypeName(uint32_t index, bool allowVoid);

    void readFile(int32_t apiVersion);
    void readConstantPools(int32_t apiVersion);
    void readNamespaces();
    void readMultinames();
    void checkTypeNames();
    void readMethodRecords();
    void readMetadataRecords();
    void readInstanceRecords();
    void readClassRecords();
    void readScriptRecords();
    void readMethodBodies();
    // Reads a type's traits into the record the model makes for the request (its pool filled in here).
    Traits* readTraits(AbcTypeModel::TypeRequest request, bool final);
    void readExecPolicy(uint32_t metadataIndex, MethodInfo* method);
    void bindInitialiser(uint32_t initIndex, Traits* type, bool staticInit);
    // The type of a class's base (null for none); the core names the class should it be missing.
    Traits* resolveBase(uint32_t index, const Multiname& declaring);

    void registerType(String* name, Namespace* ns, Traits* type);
    void registerDefinition(String* name, Namespace* ns, MethodInfo* scriptInit);
    Namespace* versionedNamespace(const Multiname& name, Namespace* first);
    void publishDefinitions();

    ZvmCore* m_core;
    AbcPool* m_pool;
    Toplevel* m_toplevel;
    Domain* m_domain;
    const NativeLibrary* m_natives;
    AbcTypeModel* m_model;
    const uint8_t* m_start = nullptr;
    const uint8_t* m_end = nullptr;
    const uint8_t* m_position = nullptr;
    uint32_t m_classCount = 0;
    GCList<Traits> m_instanceTypes;
    RCList<String> m_instanceNames;
    RCList<Namespace> m_instanceNamespaces;
    RCList<Namespace> m_protectedNamespaces;
    RCList<String> m_metadataNames;
    // Per method: its declaring type once a type has taken it, and whether it has a body.
    GCList<Traits> m_declaringTypes;
    DataList<uint8_t> m_hasBody;
    // The methods of the traits being read, bound to their type after its bindings check.
    DataList<uint32_t> m_collected;
    String* m_needsDxns;
    String* m_execPolicy;
    String* m_osr;
    String* m_lastPolicyValue = nullptr;
    uint32_t m_lastPolicyNumber = 0;
};
