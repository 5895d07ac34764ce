#include "vm/core/testing/TestToplevel.h"

#include <initializer_list>
#include <utility>
#include <vector>

#include "vm/core/AbcPool.h"
#include "vm/core/AbcScope.h"
#include "vm/core/BooleanClass.h"
#include "vm/core/BuiltinErrors.h"
#include "vm/core/BuiltinTraits.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ClassTable.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/NativeLibrary.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/ThunkAbi.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/VTable.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/DateObject.h"
#include "vm/core/builtins/DerivedErrorClass.h"
#include "vm/core/builtins/DictionaryObject.h"
#include "vm/core/builtins/ErrorClass.h"
#include "vm/core/builtins/FunctionObject.h"
#include "vm/core/builtins/MethodClosure.h"
#include "vm/core/builtins/NumberClasses.h"
#include "vm/core/builtins/ObjectClass.h"
#include "vm/core/builtins/ObjectInputObject.h"
#include "vm/core/builtins/ObjectOutputObject.h"
#include "vm/core/builtins/RegExpObject.h"
#include "vm/core/builtins/VectorClass.h"
#include "vm/core/builtins/VectorObject.h"
#include "vm/core/builtins/json/JSONClass.h"
#include "vm/core/builtins/xml/QNameObject.h"
#include "vm/core/builtins/xml/XMLListObject.h"
#include "vm/core/builtins/xml/XMLObject.h"
#include "vm/core/testing/TestAbcLibrary.h"
#include "vm/opcodes/OpcodeTable.h"
#include "vm/opcodes/OperandDecoder.h"

namespace {

// One native size for every builtin class object and instance: the largest C++ size.
constexpr uint16_t kClassSize = 64;
static_assert(sizeof(ObjectClass) <= kClassSize && sizeof(ErrorClass) <= kClassSize &&
              sizeof(ArrayClass) <= kClassSize && sizeof(ObjectVectorClass) <= kClassSize &&
              sizeof(JSONClass) <= kClassSize);
constexpr uint16_t kInstanceSize = 80;
static_assert(sizeof(ArrayObject) <= kInstanceSize && sizeof(FunctionObject) <= kInstanceSize &&
              sizeof(ErrorObject) <= kInstanceSize && sizeof(MethodClosure) <= kInstanceSize &&
              sizeof(ObjectVectorObject) <= kInstanceSize && sizeof(DoubleVectorObject) <= kInstanceSize &&
              sizeof(DateObject) <= kInstanceSize && sizeof(RegExpObject) <= kInstanceSize);
constexpr uint16_t kXMLInstanceSize = 128;
static_assert(sizeof(XMLObject) <= kXMLInstanceSize && sizeof(XMLListObject) <= kXMLInstanceSize &&
              sizeof(QNameObject) <= kXMLInstanceSize && sizeof(XMLClass) <= kClassSize);

NativeClassDescriptor native(int32_t index, NativeClassDescriptor::CreateClassClosure create,
                             uint16_t instanceSize = 0) {
    NativeClassDescriptor d;
    d.createClassClosure = create;
    d.classIndex = index;
    d.classSize = create != nullptr ? kClassSize : 0;
    d.classSlotOffset = d.classSize;
    d.instanceSize = instanceSize;
    d.instanceSlotOffset = instanceSize;
    return d;
}

}  // namespace

const NativeClassDescriptor* testBuiltinClasses() {
    static const std::vector<NativeClassDescriptor> table = [] {
        std::vector<NativeClassDescriptor> t = {
            native(Toplevel::kObjectClassIndex, &ObjectClass::create),
            native(Toplevel::kClassClassIndex, &ClassClosure::createNative<ClassClass>),
            native(Toplevel::kFunctionClassIndex, &FunctionClass::create, kInstanceSize),
            native(Toplevel::kBooleanClassIndex, &BooleanClass::create),
            native(Toplevel::kNumberClassIndex, &NumberClass::create),
            native(Toplevel::kIntClassIndex, &IntClass::create),
            native(Toplevel::kUintClassIndex, &UIntClass::create),
            native(Toplevel::kArrayClassIndex, &ArrayClass::create, kInstanceSize),
            native(Toplevel::kVectorClassIndex, &VectorClass::create),
            native(Toplevel::kVectorObjectClassIndex, &ObjectVectorClass::create, kInstanceSize),
            native(Toplevel::kVectorIntClassIndex, &IntVectorClass::create, kInstanceSize),
            native(Toplevel::kVectorUIntClassIndex, &UIntVectorClass::create, kInstanceSize),
            native(Toplevel::kVectorDoubleClassIndex, &DoubleVectorClass::create, kInstanceSize),
            native(Toplevel::kMethodClosureClassIndex, &MethodClosureClass::create, kInstanceSize),
        };
        t.push_back(native(Toplevel::kErrorClassIndex, &ErrorClass::create, kInstanceSize));
        for (auto [index, create] :
             std::initializer_list<std::pair<int32_t, NativeClassDescriptor::CreateClassClosure>>{
                 {Toplevel::kDefinitionErrorClassIndex, &DefinitionErrorClass::create},
                 {Toplevel::kEvalErrorClassIndex, &EvalErrorClass::create},
                 {Toplevel::kRangeErrorClassIndex, &RangeErrorClass::create},
                 {Toplevel::kReferenceErrorClassIndex, &ReferenceErrorClass::create},
                 {Toplevel::kSecurityErrorClassIndex, &SecurityErrorClass::create},
                 {Toplevel::kSyntaxErrorClassIndex, &SyntaxErrorClass::create},
                 {Toplevel::kTypeErrorClassIndex, &TypeErrorClass::create},
                 {Toplevel::kURIErrorClassIndex, &URIErrorClass::create},
                 {Toplevel::kVerifyErrorClassIndex, &VerifyErrorClass::create},
                 {Toplevel::kUninitializedErrorClassIndex, &UninitializedErrorClass::create},
                 {Toplevel::kArgumentErrorClassIndex, &ArgumentErrorClass::create}}) {
            t.push_back(native(index, create));
        }
        for (int32_t i = Toplevel::kIOErrorClassIndex; i <= static_cast<int32_t>(Toplevel::kEOFErrorClassIndex); ++i) {
            t.push_back(native(i, &ErrorClass::createConverting));
        }
        t.push_back(native(Toplevel::kDateClassIndex, &DateClass::create, kInstanceSize));
        t.push_back(native(Toplevel::kDictionaryClassIndex, &DictionaryClass::create, kInstanceSize));
        t.push_back(native(Toplevel::kRegExpClassIndex, &RegExpClass::create, kInstanceSize));
        t.push_back(native(Toplevel::kJSONClassIndex, &JSONClass::create));
        t.push_back(native(Toplevel::kXMLClassIndex, &XMLClass::create, kXMLInstanceSize));
        t.push_back(native(Toplevel::kXMLListClassIndex, &XMLListClass::create, kXMLInstanceSize));
        t.push_back(native(Toplevel::kQNameClassIndex, &QNameClass::create, kXMLInstanceSize));
        // The object stream wrappers the AMF3 coder hands to script.
        static_assert(sizeof(ObjectInputObject) <= kInstanceSize && sizeof(ObjectOutputObject) <= kInstanceSize &&
                      sizeof(DynamicPropertyOutputObject) <= kInstanceSize);
        t.push_back(native(Toplevel::kObjectInputClassIndex, &ObjectInputClass::create, kInstanceSize));
        t.push_back(native(Toplevel::kObjectOutputClassIndex, &ObjectOutputClass::create, kInstanceSize));
        t.push_back(
            native(Toplevel::kDynamicPropertyOutputClassIndex, &DynamicPropertyOutputClass::create, kInstanceSize));
        t.push_back(NativeClassDescriptor{});
        return t;
    }();
    return table.data();
}

TestExecutionManager::TestExecutionManager(ZvmCore* core) : ExecutionManager(core) { core->setExecutionManager(this); }

void TestExecutionManager::notifyVTableLinked(VTable* vtable) {
    ++linkedTables;
    linkedTypes.push_back(vtable->traits());
}

void TestExecutionManager::notifyMethodBinding(MethodBinding* binding) {
    ++bindingsMade;
    boundMethods.push_back(binding->method());
    binding->setEntry(&enter);
}

TestNativeRegistry::Native TestNativeRegistry::nativeOf(const MethodInfo* method) const {
    auto found = m_natives.find(method);
    return found != m_natives.end() ? found->second : nullptr;
}

Atom TestExecutionManager::enter(MethodBinding* binding, int32_t argc, Atom* argv) {
    auto* self = static_cast<TestExecutionManager*>(binding->core()->executionManager());
    TestNativeRegistry::Native body = self->nativeOf(binding->method());
    // In bootstrap mode a method without a registered body goes through its thunk, or must be
    // trivial.
    if (body == nullptr && self->m_bootstrap != nullptr) body = &enterUnregisteredEntry;
    return enterTestMethod(binding, argc, argv, body);
}

Atom enterTestMethod(MethodBinding* binding, int32_t argc, Atom* argv, TestNativeRegistry::Native body) {
    MethodInfo* method = binding->method();
    if (MethodSignature* signature = method->pool() != nullptr ? method->getMethodSignature() : nullptr) {
        if (argc < signature->requiredParamCount() ||
            (argc > signature->paramCount() && !signature->allowExtraArgs())) {
            binding->throwArgumentCountError(argc);
        }
    }
    // A constructor's entry gives the slots their declared initial values, base levels included
    // (what the constructor's body does through its super call).
    Traits* declarer = method->declaringTraits();
    if (declarer != nullptr && declarer->init() == method && atomKind(argv[0]) == kObjectType && !atomIsNull(argv[0])) {
        auto* object = static_cast<ZvmObject*>(atomPtr(argv[0]));
        for (Traits* t = declarer; t != nullptr; t = t->base()) {
            t->visitInitBody([](void* context, uint32_t slot, Traits*,
                                Atom value) { static_cast<ZvmObject*>(context)->setSlotAtom(slot, value); },
                             object, binding->toplevel(), t->getTraitsBindings());
        }
    }
    return body != nullptr ? body(binding, argc, argv) : kUndefinedAtom;
}

Atom TestExecutionManager::enterUnregisteredEntry(MethodBinding* binding, int32_t argc, Atom* argv) {
    auto* self = static_cast<TestExecutionManager*>(binding->core()->executionManager());
    return self->enterUnregistered(binding, argc, argv);
}

Atom TestExecutionManager::enterUnregistered(MethodBinding* binding, int32_t argc, Atom* argv) {
    if (m_bootstrap == nullptr) return kUndefinedAtom;
    MethodInfo* method = binding->method();
    ZvmCore* core = binding->core();
    if ((method->flags() & MethodInfo::kNative) != 0) {
        const auto* entry = static_cast<const NativeMethodEntry*>(
            m_bootstrap->nativeMethod(static_cast<uint32_t>(method->methodIndex())));
        if (entry == nullptr || entry->thunk == nullptr) {
            throwBuiltinError(core, binding->toplevel(), kErrorClassIndex, kNotImplementedErrorId);
        }
        ++thunksEntered;
        return entry->thunk(core, static_cast<uint32_t>(argc), argv);
    }
    if (!isTrivialBody(method)) throwBuiltinError(core, binding->toplevel(), kErrorClassIndex, kNotImplementedErrorId);
    return kUndefinedAtom;
}

bool isTrivialBody(const MethodInfo* method) {
    AbcPool* pool = method->pool();
    const uint8_t* at = method->bodyPos();
    if (pool == nullptr || at == nullptr || at < pool->abcStart() || at >= pool->abcEnd()) return false;
    const uint8_t* end = pool->abcEnd();
    uint32_t length = 0;
    for (int i = 0; i < 5; ++i) {
        if (!readU30(&at, end, &length)) return false;
    }
    if (length > static_cast<uint64_t>(end - at)) return false;
    const uint8_t* codeEnd = at + length;
    while (at < codeEnd) {
        switch (*at) {
        case kOp_getlocal_0:
        case kOp_pushscope:
        case kOp_popscope:
        case kOp_nop:
        case kOp_label:
        case kOp_debug:
        case kOp_debugline:
        case kOp_debugfile:
        case kOp_returnvoid: break;
        default: return false;
        }
        if (!skipInstruction(&at, codeEnd)) return false;
    }
    return true;
}

MethodBinding* newTestBinding(ZvmCore* core, MethodInfo* method, AbcScope* abcScope, Toplevel* toplevel,
                              Namespace* dxns) {
    zvm::GC* gc = core->gc();
    Traits* declarer = method->declaringTraits();
    VTable* vtable = VTable::create(declarer, nullptr, toplevel);
    ScopeTypeChain* types = ScopeTypeChain::create(gc, declarer, nullptr, nullptr, 0, nullptr, nullptr);
    ScopeChain* scope = ScopeChain::create(gc, vtable, abcScope, types, nullptr, dxns);
    return new (gc) MethodBinding(method, scope);
}

Atom defineBuiltinClasses(MethodBinding* binding, int32_t, Atom* argv) {
    auto* script = static_cast<ScriptBinding*>(binding);
    Toplevel* top = script->toplevel();
    ZvmObject* global = static_cast<ZvmObject*>(atomPtr(argv[0]));
    AbcPool* pool = script->method()->pool();
    TraitsBindings* bindings = global->traits()->getTraitsBindings();
    bool builtin = top->classTable()->script() == script;
    std::vector<ClassClosure*> made;
    for (uint32_t i = 0; i < pool->classes().length(); ++i) {
        Traits* ctraits = pool->classes().get(i);
        Traits* itraits = ctraits->itraits();
        ClassClosure* base = nullptr;
        for (ClassClosure* c : made) {
            if (c->itraits() == itraits->base()) base = c;
        }
        for (uint32_t b = 0;
             !builtin && base == nullptr && itraits->base() != nullptr && b < top->classTable()->count(); ++b) {
            if (top->getBuiltinClass(b)->itraits() == itraits->base()) base = top->getBuiltinClass(b);
        }
        Atom scopes[2] = {global->toAtom(), base != nullptr ? base->toAtom() : kUndefinedAtom};
        ClassClosure* cls = script->newClass(ctraits, base, script->scope(), scopes, base != nullptr ? 2 : 1);
        made.push_back(cls);
        // The global names the class as the library declares it ("Vector$int", not "Vector.<int>").
        uintptr_t slot = bindings->findBinding(BuiltinTraits::libraryName(script->core(), itraits), itraits->ns());
        global->setSlotAtom(TraitsBindings::bindingId(slot), cls->toAtom());
        if (builtin && i == Toplevel::kClassClassIndex) {
            // Object and Class came before the prototype of class objects existed.
            made[0]->setDelegate(cls->prototypePtr());
            cls->setDelegate(cls->prototypePtr());
        }
    }
    global->setDelegate(top->objectClass()->prototypePtr());
    return kUndefinedAtom;
}

ScriptBinding* newTestScript(Toplevel* toplevel, AbcPool* pool, AbcScope* env, TestNativeRegistry* manager) {
    zvm::GC* gc = pool->core()->gc();
    MethodInfo* init = pool->scripts().get(pool->scripts().length() - 1);
    Traits* scriptTraits = init->declaringTraits();
    scriptTraits->resolveSignatures(toplevel);
    VTable* vtable = VTable::create(scriptTraits, nullptr, toplevel);
    ScopeTypeChain* types = ScopeTypeChain::create(gc, scriptTraits, nullptr, nullptr, 0, nullptr, nullptr);
    ScopeChain* scope = ScopeChain::create(gc, vtable, env, types, nullptr, pool->core()->publicNamespace());
    manager->setNative(init, &defineBuiltinClasses);
    return new (gc) ScriptBinding(init, scope);
}

TestWorld bootTestToplevel(ZvmCore* core, Domain* domain, TestNativeRegistry* manager, const NativeLibrary* natives) {
    return bootToplevel(core, domain, loadTestBuiltins(core, domain, natives), manager);
}

TestWorld bootToplevel(ZvmCore* core, Domain* domain, AbcPool* builtins, TestNativeRegistry* manager) {
    zvm::GC* gc = core->gc();
    TestWorld world;
    world.builtins = builtins;
    world.env = DomainEnv::newDomainEnv(core, domain, nullptr);
    manager->builtinContext = ExecContext{&core->defaultBugCompatibility(), ZvmCore::kUnversioned, world.env};
    AbcScope* env = AbcScope::create(world.builtins, &manager->builtinContext);
    world.toplevel = new (gc) Toplevel(env);
    world.script = newTestScript(world.toplevel, world.builtins, env, manager);
    auto constructorOf = [&](uint32_t index) { return world.builtins->classes().get(index)->itraits()->init(); };
    manager->setNative(constructorOf(Toplevel::kArrayClassIndex), &ArrayClass::initNative);
    for (uint32_t i = Toplevel::kErrorClassIndex; i <= Toplevel::kEOFErrorClassIndex; ++i) {
        manager->setNative(constructorOf(i), &ErrorClass::initNative);
    }
    world.toplevel->setClassTable(
        ClassTable::create(gc, world.toplevel, world.script, world.builtins->classes().length()));
    ZvmObject* global = world.script->initGlobal();
    Atom argv[1] = {global->toAtom()};
    world.script->invoke(0, argv);
    return world;
}

ScriptBinding* runTestScript(Toplevel* toplevel, AbcPool* pool, TestNativeRegistry* manager) {
    ScriptBinding* script = newTestScript(toplevel, pool, AbcScope::create(pool, nullptr), manager);
    ZvmObject* global = script->initGlobal();
    Atom argv[1] = {global->toAtom()};
    script->invoke(0, argv);
    return script;
}

ClassClosure* testClassNamed(ScriptBinding* script, const char* name) {
    ZvmObject* global = script->global();
    Toplevel* toplevel = script->toplevel();
    Atom value = toplevel->getPublicProperty(global->toAtom(), global->core()->internConstantString(name));
    return atomKind(value) == kObjectType && !atomIsNull(value)
               ? static_cast<ZvmObject*>(atomPtr(value))->asClassClosure()
               : nullptr;
}
