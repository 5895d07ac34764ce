#pragma once
// One loaded ABC file: its constant pools, method records and metadata positions, with the views
// of the constants made on first use. Positions into the ABC bytes are kept instead of decoded
// records, so strings and multinames are decoded when first asked for; the decoder validated
// every position and index before the pool is used, so the readers trust them.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/BuiltinType.h"
#include "vm/core/Lists.h"
#include "vm/core/Multiname.h"
#include "vm/core/MultinameTable.h"
#include "vm/memory/GCObject.h"

class AbcScope;
class Domain;
class MethodInfo;
class Namespace;
class NamespaceSet;
class ScopeChain;
class ScriptBinding;
class String;
class Toplevel;
class Traits;
class ZvmCore;

// A cache cell of compiled code; its first word is cleared when bindings go stale.
struct BindingCacheNode {
    void* cached = nullptr;
    BindingCacheNode* next = nullptr;
};

// What compiled code keeps for a pool outside the collected heap (its property caches): owned by
// the pool and deleted with it.
class BindingCacheOwner {
public:
    virtual ~BindingCacheOwner() = default;
};

// The string constants: an entry is either the position of a string's u30 length in the ABC
// bytes (not made yet) or the made String. Traced in steps of 250 entries.
class AbcStrings : public zvm::GCTraceableObject {
public:
    static AbcStrings* create(zvm::GC* gc, uint32_t count, const uint8_t* abcStart, const uint8_t* abcEnd);
    uint32_t count() const { return m_count; }
    uintptr_t* entries() { return m_entries; }
    bool isPosition(uintptr_t entry) const {
        return entry >= reinterpret_cast<uintptr_t>(m_abcStart) && entry < reinterpret_cast<uintptr_t>(m_abcEnd);
    }
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    AbcStrings(uint32_t count, const uint8_t* abcStart, const uint8_t* abcEnd)
        : m_count(count), m_abcStart(abcStart), m_abcEnd(abcEnd) {}
    uint32_t m_count;
    const uint8_t* m_abcStart;
    const uint8_t* m_abcEnd;
    uintptr_t m_entries[1];
};

// The last four bindings looked up for a name of the pool (a base class's method sees its
// subclasses too, and a scheduler's loop a handful of them): the receiver's type and what
// Toplevel::getBinding answered for each, the latest first. The types are not traced: the entries hold only while the
// collector's sweep count is the one they were filled under (a sweep may free a type and a later one reuse its
// address), and they are never filled during a sweep. For a slot, where the type keeps it (its byte offset, storage
// kind and declared type; offset 0 for other bindings), so that a read or a write of a value of that very type needs no
// look at the type.
struct NameBindingCache {
    static constexpr int kWays = 4;
    Traits* traits[kWays];
    uintptr_t binding[kWays];
    Traits* slotType[kWays];
    uint32_t slotOffset[kWays];
    uint8_t slotStorage[kWays];
    uint32_t sweep;
};

// The script that defines a name of the pool, as a method of the ABC scope found it by name
// (found definitions stay found); the same sweep rule as above. Beside it, the last four scope
// chains whose scopes (the frame's one scope of type firstScope, the outer chain's, none a with
// scope) were found not to bind the name: their fixed bindings cannot change, so the next lookup
// from the same chain and type goes straight to the global scripts (the methods of a few classes
// read the same global over and over). The same sweep rule again.
struct ScriptLookupCache {
    static constexpr int kMissWays = 4;
    AbcScope* scope;
    ScriptBinding* script;
    uint32_t sweep;
    uint32_t missSweep;
    ScopeChain* missOuter[kMissWays];
    Traits* missFirstScope[kMissWays];

    // True when a miss from outer and first is remembered for the sweep count.
    bool knowsMiss(const ScopeChain* outer, const Traits* first, uint32_t sweeps) const {
        if (missSweep != sweeps) return false;
        for (int way = 0; way < kMissWays; ++way)
            if (missOuter[way] == outer && missFirstScope[way] == first) return true;
        return false;
    }
    // Remembers a miss, the latest first; entries of an earlier sweep count are dropped.
    void rememberMiss(ScopeChain* outer, Traits* first, uint32_t sweeps) {
        const bool live = missSweep == sweeps;
        for (int way = kMissWays - 1; way > 0; --way) {
            missOuter[way] = live ? missOuter[way - 1] : nullptr;
            missFirstScope[way] = live ? missFirstScope[way - 1] : nullptr;
        }
        missOuter[0] = outer;
        missFirstScope[0] = first;
        missSweep = sweeps;
    }
};

// The type a name of the pool resolved to for a toplevel (the interpreter's coerce and type
// tests resolve the same names over and over); the same sweep rule as above.
struct TypeNameCache {
    Traits* type;
    Toplevel* toplevel;
    uint32_t sweep;
};

// Every multiname of the pool parsed once; entry 0 unused. Traced in steps of 250 records.
class PrecomputedMultinames : public zvm::GCTraceableObject {
public:
    static PrecomputedMultinames* create(zvm::GC* gc, uint32_t count);
    ~PrecomputedMultinames() override;
    uint32_t count() const { return m_count; }
    Multiname& at(uint32_t index) { return m_names[index]; }
    const Multiname& at(uint32_t index) const { return m_names[index]; }
    // One of each per name, after the names (zeroed: nothing matches).
    NameBindingCache& bindingCache(uint32_t index) {
        return reinterpret_cast<NameBindingCache*>(m_names + m_count)[index];
    }
    ScriptLookupCache& scriptCache(uint32_t index) {
        return reinterpret_cast<ScriptLookupCache*>(&bindingCache(m_count))[index];
    }
    TypeNameCache& typeCache(uint32_t index) { return reinterpret_cast<TypeNameCache*>(&scriptCache(m_count))[index]; }
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    explicit PrecomputedMultinames(uint32_t count) : m_count(count) {}
    uint32_t m_count;
    Multiname m_names[1];
};

class AbcPool : public zvm::GCTraceableObject {
public:
    // ABC constant kinds of default values.
    enum ConstantKind : uint8_t {
        kConstantUtf8 = 0x01,
        kConstantInt = 0x03,
        kConstantUInt = 0x04,
        kConstantPrivateNs = 0x05,
        kConstantDouble = 0x06,
        kConstantNamespace = 0x08,
        kConstantFalse = 0x0A,
        kConstantTrue = 0x0B,
        kConstantNull = 0x0C,
        kConstantPackageNamespace = 0x16,
        kConstantPackageInternalNs = 0x17,
        kConstantProtectedNamespace = 0x18,
        kConstantExplicitNamespace = 0x19,
        kConstantStaticProtectedNs = 0x1A,
    };
    static constexpr uint32_t kTraceChunk = 250;

    // A pool without bytes (the engine's own records). Registers the pool with the engine.
    AbcPool(ZvmCore* core, bool builtin, int32_t apiVersion);
    // The pool of a file: the bytes are copied into collected memory that the pool keeps.
    static AbcPool* create(ZvmCore* core, const uint8_t* abc, uint32_t length, bool builtin, int32_t apiVersion);
    ~AbcPool() override;

    ZvmCore* core() const { return m_core; }
    bool isBuiltin() const { return m_builtin; }
    int32_t apiVersion() const { return m_apiVersion; }
    // The version word: minor in the low half, major in the high half.
    uint32_t version() const { return m_version; }
    const uint8_t* abcStart() const { return m_abcStart; }
    const uint8_t* abcEnd() const { return m_abcEnd; }
    // Trait names may be namespace sets (versioned builtin pools).
    bool allowsNamespaceSetNames() const { return m_allowNamespaceSetNames; }
    void setAllowsNamespaceSetNames(bool allow) { m_allowNamespaceSetNames = allow; }
    // While the loader reads the file, its definitions stay in the pool's own tables: an
    // applied vector type of one of its types waits there too, so a refused file defines nothing.
    bool definitionsPending() const { return m_definitionsPending; }
    void setDefinitionsPending(bool pending) { m_definitionsPending = pending; }

    // The engine found the pool unmarked in a collection: it is swept next, so the strings it
    // made stop pointing into its bytes.
    void dying();
    bool isDying() const { return m_dying; }
    // Nodes the owner keeps outside the collected heap.
    BindingCacheNode* bindingCaches() const { return m_bindingCaches; }
    void setBindingCaches(BindingCacheNode* head) { m_bindingCaches = head; }
    BindingCacheOwner* bindingCacheOwner() const { return m_bindingCacheOwner; }
    // Takes the owner; once set it stays until the pool dies.
    void setBindingCacheOwner(BindingCacheOwner* owner) { m_bindingCacheOwner = owner; }

    // ---- Constant pools, filled by the decoder. Entry 0 of each is the implicit one.
    DataList<int32_t>& ints() { return m_ints; }
    DataList<uint32_t>& uints() { return m_uints; }
    AtomList& doubles() { return m_doubles; }
    RCList<Namespace>& namespaces() { return m_namespaces; }
    GCList<NamespaceSet>& namespaceSets() { return m_namespaceSets; }
    // Offsets of the multiname records from the start of the bytes.
    DataList<uint32_t>& multinameOffsets() { return m_multinameOffsets; }
    GCList<MethodInfo>& methods() { return m_methods; }
    // Per method: >= 0 a string index, < 0 minus a multiname index.
    DataList<int32_t>& methodNames() { return m_methodNames; }
    // Offsets of the metadata records from the start of the bytes.
    DataList<uint32_t>& metadataOffsets() { return m_metadataOffsets; }
    // Class Traits by class index (their instance Traits hang off them), and the scripts.
    GCList<Traits>& classes() { return m_classes; }
    GCList<MethodInfo>& scripts() { return m_scripts; }

    // Definitions under names private to this pool: the ones it loaded and those found for it.
    TraitsTable* loadedTraits() const { return m_loadedTraits; }
    TraitsTable* cachedTraits() const { return m_cachedTraits; }
    ScriptTable* loadedScripts() const { return m_loadedScripts; }
    ScriptTable* cachedScripts() const { return m_cachedScripts; }
    // The domain the pool defines its names in.
    Domain* domain() const { return m_domain; }
    void setDomain(Domain* domain) { m_domain = domain; }

    // Room for max(count, 1) string constants, none made.
    void initStrings(uint32_t count);
    // The decoder records where string i's u30 length stands.
    void setStringPosition(uint32_t index, uint32_t offset);
    uint32_t stringCount() const { return m_strings != nullptr ? m_strings->count() : 0; }
    uint32_t multinameCount() const { return m_multinameOffsets.length(); }
    // String constant i, made, interned and pinned on first use; 0 is the empty string and an
    // index past the pool null.
    String* getString(uint32_t index);
    // Every made string constant gets its own copy of characters that lie in the ABC bytes.
    void detachStrings();

    // Decodes the multiname record at an offset from the start of the bytes.
    void parseMultiname(uint32_t offset, Multiname& name);
    // The name of a trait: one name in one namespace (or a set where the pool allows it).
    void parseQName(uint32_t index, Multiname& name, Toplevel* toplevel);
    void precomputeMultinames();
    // Null until precomputeMultinames().
    PrecomputedMultinames* precomputedMultinames() const { return m_precomputed; }

    // The type a multiname index names: null for index 0 (any type); 1032 past the pool, 1008
    // for a name two definitions match, 1014 for one that names no type, 1022 for void where
    // it is not allowed. Names with a type parameter give the applied vector type.
    Traits* resolveTypeName(uint32_t index, Toplevel* toplevel, bool allowVoid);
    // The vector type of base applied to param (null: any); null for a base other than Vector.
    Traits* resolveParameterizedType(Toplevel* toplevel, Traits* base, Traits* param);
    // The VerifyError of an id; with no toplevel to throw through, the process stops (or the
    // replaced handler runs).
    [[noreturn]] static void verifyError(Toplevel* toplevel, int32_t errorId);
    // The same, its message naming a type.
    [[noreturn]] static void verifyErrorNaming(Toplevel* toplevel, int32_t errorId, const Traits* type);

    // The initial value of a slot or optional parameter, checked against its declared type.
    // A mismatch names typeTraits (the type whose code is type) in its message.
    Atom getDefaultValue(Toplevel* toplevel, uint32_t index, uint8_t kind, BuiltinType type,
                         const Traits* typeTraits = nullptr);
    // A method's name from the method-name table: a string constant, or a multiname written as
    // "uri::name"; null past the table or for an entry that names nothing.
    String* getMethodInfoName(uint32_t methodIndex);
    // Whether a metadata list at an offset from the start holds an entry named name.
    bool hasMetadataName(uint32_t offset, const String* name);

    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    AbcPool(ZvmCore* core, bool builtin, int32_t apiVersion, uint8_t* abc, uint32_t length);
    // Without a toplevel to throw through, the process stops (or the replaced handler runs).
    [[noreturn]] void verifyFailed(Toplevel* toplevel, int32_t errorId);
    // A named type through the domain chain and this pool; 1008 when a set names two.
    Traits* findType(Toplevel* toplevel, const Multiname& name);
    void parseMultinameAt(const uint8_t* at, Multiname& name, bool allowTypeName);
    Namespace* namespaceAt(uint32_t index);

    ZvmCore* m_core;
    bool m_builtin = false;
    bool m_dying = false;
    bool m_allowNamespaceSetNames = false;
    bool m_definitionsPending = false;
    int32_t m_apiVersion = 0;
    uint32_t m_version = 0;
    BindingCacheNode* m_bindingCaches = nullptr;
    BindingCacheOwner* m_bindingCacheOwner = nullptr;
    uint8_t* m_abc = nullptr;
    const uint8_t* m_abcStart = nullptr;
    const uint8_t* m_abcEnd = nullptr;
    DataList<int32_t> m_ints;
    DataList<uint32_t> m_uints;
    AtomList m_doubles;
    RCList<Namespace> m_namespaces;
    GCList<NamespaceSet> m_namespaceSets;
    DataList<uint32_t> m_multinameOffsets;
    GCList<MethodInfo> m_methods;
    DataList<int32_t> m_methodNames;
    DataList<uint32_t> m_metadataOffsets;
    GCList<Traits> m_classes;
    GCList<MethodInfo> m_scripts;
    zvm::GCMember<TraitsTable> m_loadedTraits;
    zvm::GCMember<TraitsTable> m_cachedTraits;
    zvm::GCMember<ScriptTable> m_loadedScripts;
    zvm::GCMember<ScriptTable> m_cachedScripts;
    zvm::GCMember<Domain> m_domain;
    zvm::GCMember<AbcStrings> m_strings;
    zvm::GCMember<PrecomputedMultinames> m_precomputed;
};
