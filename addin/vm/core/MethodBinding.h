#pragma once
// A method bound to the scope chain it runs in, and what its code context is. Entering a binding
// calls its entry with (binding, argc, argv), argv[0] being the receiver. The binding also makes
// what a running method asks for: rest and arguments arrays, activation and catch scopes, plain
// objects, functions and classes. ScriptBinding adds a script's global object, FunctionBinding
// the function object of a closure body.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/CompatFlags.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/core/ZvmObject.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/RCObject.h"

class AbcScope;
class ClassClosure;
class DomainEnv;
class FunctionObject;
class MethodInfo;
class Namespace;
class ScopeChain;
class ScopeTypeChain;
struct ScriptLookupCache;
class Toplevel;
class Traits;
class VTable;
class ZvmCore;
class ZvmObject;

// What the host pushes around its callbacks: the content's compatibility flags and API version.
class ExecContext {
public:
    const CompatFlags* compat = nullptr;
    // The API version index of the pool of the context's toplevel.
    int32_t apiVersion = 0;
    // The domain environment the context's code runs in.
    DomainEnv* domainEnv = nullptr;
};

class MethodBinding : public zvm::GCTraceableObject {
public:
    using Entry = Atom (*)(MethodBinding* binding, int32_t argc, Atom* argv);

    // Tells the execution manager, which installs the entry; VerifyError 1107 when the method is
    // declared by another type than the scope's.
    MethodBinding(MethodInfo* method, ScopeChain* scope);
    ~MethodBinding() override;

    MethodInfo* method() const { return m_method; }
    // Where compiled code reads the method pointer in the binding.
    static int32_t compiledMethodOffset();
    ScopeChain* scope() const { return m_scope; }
    // Inline: the interpreter and the call paths ask for these on every call.
    VTable* vtable() const { return m_scope != nullptr ? m_scope->vtable() : nullptr; }
    Toplevel* toplevel() const {
        VTable* v = vtable();
        return v != nullptr ? v->toplevel() : nullptr;
    }
    AbcScope* abcScope() const { return m_scope != nullptr ? m_scope->abcEnv() : nullptr; }
    // The core of the method's declaring type (found when bound: every call asks), else the active
    // core.
    ZvmCore* core() const { return m_core != nullptr ? m_core : activeCore(); }
    // The default XML namespace of the scope chain, or null.
    Namespace* defaultXmlNamespace() const;
    Entry entry() const { return m_entry; }
    void setEntry(Entry entry) { m_entry = entry; }

    Atom invoke(int32_t argc, Atom* argv) { return m_entry(this, argc, argv); }

    static ScopeChain* newScopeChainFor(ScopeTypeChain* types, VTable* vtable, AbcScope* abcEnv);
    [[noreturn]] void throwArgumentCountError(int32_t argc);
    [[noreturn]] void throwNullOrUndefined(Atom value);

    ZvmObject* createRest(Atom* argv, int32_t argc);
    ZvmObject* createArguments(Atom* argv, int32_t argc);
    // The same for compiled code's native argument words (receiver first, count + 1 of them),
    // boxed by the parameter types first.
    ZvmObject* createRestFromNative(int32_t count, const uint64_t* values);
    ZvmObject* createArgumentsFromNative(int32_t count, const uint64_t* values);

    VTable* activationVTable();
    ZvmObject* newActivation();
    ZvmObject* newCatchScope(Traits* traits);

    // pairs holds name, value, name, value, ... (n pairs); TypeError 1009 for a name that is not
    // a string.
    ZvmObject* newObject(Atom* pairs, int32_t n);
    FunctionObject* newFunction(MethodInfo* method, const Atom* scopes);
    // scopes holds the scopeCount values pushed when the class was defined, the base class last.
    ClassClosure* newClass(Traits* ctraits, ClassClosure* base, ScopeChain* outer, const Atom* scopes,
                           int32_t scopeCount);

    // ---- Property operations (MethodBindingProperties.cpp).
    // The base class's members of the scope's type, on obj.
    Atom getSuper(Atom obj, const Multiname* name);
    void setSuper(Atom obj, const Multiname* name, Atom value);
    Atom callSuper(const Multiname* name, int32_t argc, Atom* argv);
    // The scope search of findproperty (strict: findpropstrict). scopes are the frame's scopeDepth
    // scope values, withBase the index of the lowest with scope among them (-1: none).
    // A name of the pool may bring its entry of the pool's script cache, which remembers the
    // script found for it.
    Atom findProperty(ScopeChain* outer, int32_t scopeDepth, const Atom* scopes, const Multiname* name, bool strict,
                      int32_t withBase, ScriptLookupCache* scriptCache = nullptr);
    Atom findWithProperty(Atom scope, const Multiname* name);
    Atom findGlobalProperty(Atom global, const Multiname* name, ScriptLookupCache* scriptCache = nullptr);
    // The global object's answer for the name, as the end of findProperty's walk gives it.
    Atom findGlobalOrThrow(Atom global, const Multiname* name, bool strict, ScriptLookupCache* scriptCache);
    // The global object of the script that defines the name (ReferenceError 1065 for none).
    Atom findDefinition(const Multiname* name);
    // A const slot may be written only by its declaring type's initializer.
    void initProperty(Atom obj, const Multiname* name, Atom value, VTable* vtable);
    Atom deleteProperty(Atom obj, const Multiname* name);
    Atom getDescendants(Atom obj, const Multiname* name);
    void checkFilter(Atom value);
    Namespace* internRuntimeNamespace(Atom value);
    int32_t hasNext(Atom obj, int32_t index);
    Atom nextName(Atom obj, int32_t index);
    Atom nextValue(Atom obj, int32_t index);
    // Walks on along the prototype chain; obj and index are updated in place.
    bool hasNext2(Atom& obj, int32_t& index);

    // ---- Late-bound helpers of compiled code (MethodBindingLate.cpp). name is the instruction's
    // multiname in a scratch copy, completed by the key; index keys use the receiver's index
    // operations, a dictionary keeps object keys as they are.
    // The key as the name: TypeError 1119 for an XMLList, else its interned text.
    void resolveRuntimeName(Multiname* name, Atom key);
    Atom getPropertyLate(Atom obj, Multiname* name, Atom key, VTable* vtable);
    // A primitive receiver of an index key is ReferenceError 1056.
    void setPropertyLate(Atom obj, Multiname* name, Atom key, Atom value, VTable* vtable);
    void initPropertyLate(Atom obj, Multiname* name, Atom key, Atom value, VTable* vtable);
    Atom deletePropertyLate(Atom obj, Multiname* name, Atom key);
    bool hasUintPropertyLate(Atom obj, uint32_t index);
    bool hasIntPropertyLate(Atom obj, int32_t index);
    Atom getUintPropertyLate(Atom obj, uint32_t index, VTable* vtable);
    void setUintPropertyLate(Atom obj, uint32_t index, Atom value);

    // The closures made of this binding, by receiver (made on first use).
    class AtomHashTable* closureTable();

    bool gcTrace(zvm::GC* gc, size_t cursor) override;

protected:
    // Cache word tags: activation VTable (0), closure table (1), both in a record (2).
    enum CacheTag : uintptr_t { kActivationTag = 0, kClosuresTag = 1, kBothTag = 2, kTagMask = 3 };
    VTable* cachedActivation() const;
    void setCache(VTable* activation, class AtomHashTable* closures);

private:
    static ZvmCore* activeCore();
    // The declaring type's core, else null.
    static ZvmCore* declarerCore(MethodInfo* method);
    VTable* buildActivationVTable();

#define METHOD_BINDING_FIELDS(F)                                                                                       \
    F(Entry, m_entry)                                                                                                  \
    F(zvm::GCMember<MethodInfo>, m_method)                                                                             \
    F(zvm::GCMember<ScopeChain>, m_scope) F(uintptr_t, m_cache) F(ZvmCore*, m_core)
    METHOD_BINDING_FIELDS(ZVM_GC_DECLARE_FIELD)
};

class ScriptBinding : public MethodBinding {
public:
    ScriptBinding(MethodInfo* method, ScopeChain* scope) : MethodBinding(method, scope) {}
    ~ScriptBinding() override;
    // Links the script's VTable and makes its global object; returns it.
    ZvmObject* initGlobal();
    ZvmObject* global() const { return m_global; }
    // The global object, the script run first when it was not (its global cleared again and the
    // error passed on when the script throws).
    ZvmObject* ensureInitialized();
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    zvm::RCMember<ZvmObject> m_global;
};

class FunctionBinding : public MethodBinding {
public:
    FunctionBinding(MethodInfo* method, ScopeChain* scope) : MethodBinding(method, scope) {}
    ~FunctionBinding() override;
    FunctionObject* function() const;
    void setFunction(FunctionObject* function);
    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    zvm::RCMember<ZvmObject> m_function;
};

// For the player: code contexts of functions and objects, and calls of function values.
bool isFunctionObject(ZvmObject* object);
ExecContext* functionCodeContext(ZvmObject* object);
ExecContext* objectCodeContext(ZvmObject* object);
Atom callFunctionAtom(Toplevel* toplevel, Atom value, int32_t argc, Atom* argv);
Atom invokeCall(ZvmObject* object, int32_t argc, Atom* argv);
