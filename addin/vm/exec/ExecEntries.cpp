// The entries the execution manager installs, and the calls that build their argument areas.
// Script errors leave these functions by long jump: nothing here has a destructor, and an area
// taken from the collector's segments is given back by the exception frame that catches.

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "vm/core/BuiltinErrors.h"
#include "vm/core/BuiltinType.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/exec/ArgumentCoercion.h"
#include "vm/exec/ExecManager.h"
#include "vm/exec/MethodCompiler.h"
#include "vm/exec/NativeFrames.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr int32_t kStackOverflowError = 1023;
constexpr size_t kStackAreaWords = 4000 / sizeof(uint64_t);

bool returnsNumber(MethodSignature* signature) {
    Traits* type = signature->returnTraits();
    return type != nullptr && type->builtinType() == kBuiltinNumber;
}

MethodSignature* resolvedSignature(MethodBinding* binding) {
    MethodInfo* method = binding->method();
    if (!method->isResolved()) method->resolveSignature(binding->toplevel());
    return method->getMethodSignature();
}

void checkArgumentCount(MethodBinding* binding, MethodSignature* signature, int32_t argc) {
    if (argc < signature->requiredParamCount() || (argc > signature->paramCount() && !signature->allowExtraArgs())) {
        binding->throwArgumentCountError(argc);
    }
}

// Words for a call's area: receiver, parameters and extra arguments. An area no call could take
// stops the process, as any allocation of that size does.
size_t areaWords(int32_t paramCount, int32_t argc) {
    uint64_t extra = argc > paramCount ? static_cast<uint64_t>(argc - paramCount) : 0;
    uint64_t bytes = (static_cast<uint64_t>(paramCount) + 1 + extra) * sizeof(uint64_t);
    if (bytes > UINT32_MAX) zvm::GCHeap::signalObjectTooLarge();
    return static_cast<size_t>(bytes / sizeof(uint64_t));
}

template <class T>
T* takeArea(zvm::GC* gc, size_t words, T* local, zvm::GCAllocaToken& token) {
    if (words <= kStackAreaWords) return local;
    return static_cast<T*>(gc->allocaPush(words * sizeof(uint64_t), token));
}

void giveArea(zvm::GCAllocaToken& token) {
    if (token.gc != nullptr) token.gc->allocaPop(token);
}

uint64_t callNative(MethodBinding* binding, MethodSignature* signature, int32_t argc, uint64_t* area) {
    MethodInfo::NativeEntry entry = binding->method()->nativeEntry();
    if (returnsNumber(signature)) {
        auto numberEntry = MethodInfo::entryCast<MethodInfo::NativeDoubleEntry>(entry);
        return ArgumentCoercion::doubleWord(numberEntry(binding, argc, area));
    }
    return entry(binding, argc, area);
}

// The native convention from atoms: argument i (1 to argc) comes from fetch(i).
template <class Fetch>
Atom callUnboxed(MethodBinding* binding, int32_t argc, Atom receiver, Fetch fetch) {
    MethodSignature* signature = resolvedSignature(binding);
    checkArgumentCount(binding, signature, argc);
    Toplevel* toplevel = binding->toplevel();
    int32_t params = signature->paramCount();
    uint64_t local[kStackAreaWords];
    zvm::GCAllocaToken token;
    uint64_t* area = takeArea(binding->core()->gc(), areaWords(params, argc), local, token);
    area[0] = ArgumentCoercion::receiverToNative(receiver, signature->paramTraits(0));
    int32_t declared = std::min(argc, params);
    for (int32_t i = 1; i <= declared; ++i) {
        area[i] = ArgumentCoercion::coerceToNative(toplevel, fetch(i), signature->paramTraits(i));
    }
    for (int32_t i = declared + 1; i <= argc; ++i) area[i] = fetch(i);
    uint64_t word = callNative(binding, signature, argc, area);
    giveArea(token);
    return ArgumentCoercion::boxResult(binding->core(), word, signature->returnTraits());
}

// The atom convention from a receiver and fetched arguments, through the binding's entry.
template <class Fetch>
Atom callAtoms(MethodBinding* binding, int32_t argc, Atom receiver, Fetch fetch) {
    Atom local[kStackAreaWords];
    zvm::GCAllocaToken token;
    Atom* atoms = takeArea(binding->core()->gc(), areaWords(argc, argc), local, token);
    atoms[0] = receiver;
    for (int32_t i = 1; i <= argc; ++i) atoms[i] = fetch(i);
    Atom result = binding->invoke(argc, atoms);
    giveArea(token);
    return result;
}

bool takesUnboxed(MethodInfo* method) {
    return (method->flags() & MethodInfo::kUnboxedArgs) != 0 && method->nativeEntry() != nullptr;
}

[[noreturn]] void throwTooManyArguments(MethodBinding* binding) {
    Toplevel* toplevel = binding->toplevel();
    binding->core()->stackOverflow(toplevel);
    // A host whose overflow handler returns still gets no call.
    toplevel->throwErrorOfClass(Toplevel::kErrorClassIndex, kStackOverflowError);
}

}  // namespace

struct ExecEntryAccess {
    static Atom interpret(MethodBinding* binding, int32_t argc, Atom* argv, bool constructor) {
        ExecManager* manager = ExecManager::fromBinding(binding);
        // A plain call has nothing to run before the body.
        if (!constructor) return manager->interpreter()(binding, argc, argv);
        return manager->interpret(binding, argc, argv, constructor);
    }
    // The countdown step: true when the method is compiled now. The binding takes the method's
    // current entry either way.
    static bool countdownStep(MethodBinding* binding) {
        bool compiled = ExecManager::fromBinding(binding)->countdownStep(binding);
        binding->setEntry(binding->method()->invoker());
        return compiled;
    }
    static ExecManager::Invoker hostEntry(MethodBinding* binding) {
        return ExecManager::fromBinding(binding)->hostEntry(binding->method());
    }

    template <bool kFramed>
    static NativeThunk thunkOf(MethodInfo* method) {
        const NativeMethodEntry* row = method->nativeThunks();
        return kFramed ? row->framedThunk : row->thunk;
    }

    template <bool kFramed>
    static Atom nativeInvoker(MethodBinding* binding, int32_t argc, Atom* argv) {
        checkArgumentCount(binding, resolvedSignature(binding), argc);
        if constexpr (kFramed) {
            MethodFrame frame;
            enterNativeFrame(binding, frame);
            Atom result = thunkOf<kFramed>(binding->method())(binding->core(), static_cast<uint32_t>(argc), argv);
            leaveNativeFrame(binding->core(), frame);
            return result;
        }
        return thunkOf<kFramed>(binding->method())(binding->core(), static_cast<uint32_t>(argc), argv);
    }

    template <bool kFramed, bool kDouble>
    static std::conditional_t<kDouble, double, uint64_t> nativeThunkEntry(MethodBinding* binding, int32_t argc,
                                                                          uint64_t* area) {
        MethodInfo* method = binding->method();
        ZvmCore* core = binding->core();
        Atom local[kStackAreaWords];
        zvm::GCAllocaToken token;
        Atom* atoms = takeArea(core->gc(), areaWords(argc, argc), local, token);
        method->boxArguments(core, argc, area, atoms);
        MethodFrame frame;
        if constexpr (kFramed) enterNativeFrame(binding, frame);
        Atom result = thunkOf<kFramed>(method)(core, static_cast<uint32_t>(argc), atoms);
        if constexpr (kFramed) leaveNativeFrame(core, frame);
        giveArea(token);
        if constexpr (kDouble) {
            return core->number(result);
        } else {
            return ArgumentCoercion::unboxResult(result, method->getMethodSignature()->returnTraits());
        }
    }

    template <bool kCountdown, bool kConstructor, bool kTyped>
    static Atom invoker(MethodBinding* binding, int32_t argc, Atom* argv) {
        MethodInfo* method = binding->method();
        if constexpr (kCountdown) {
            if (countdownStep(binding)) return method->invoker()(binding, argc, argv);
        }
        MethodSignature* signature = method->getMethodSignature();
        checkArgumentCount(binding, signature, argc);
        if constexpr (kTyped) {
            Toplevel* toplevel = binding->toplevel();
            int32_t declared = std::min(argc, signature->paramCount());
            for (int32_t i = 1; i <= declared; ++i) {
                Traits* type = signature->paramTraits(i);
                // Untyped parameters, int arguments of int parameters and objects of exactly the
                // parameter's class, the commonest pairs, are kept without the call.
                if (type == nullptr || (type->builtinType() == kBuiltinInt && atomIsInt32(argv[i])) ||
                    ArgumentCoercion::isObjectOfExactly(argv[i], type))
                    continue;
                argv[i] = ArgumentCoercion::coerceInPlace(toplevel, argv[i], type);
            }
        }
        return interpret(binding, argc, argv, kConstructor);
    }

    template <bool kCountdown, bool kConstructor, bool kDouble>
    static std::conditional_t<kDouble, double, uint64_t> nativeEntry(MethodBinding* binding, int32_t argc,
                                                                     uint64_t* area) {
        MethodInfo* method = binding->method();
        if constexpr (kCountdown) {
            if (countdownStep(binding)) {
                if constexpr (kDouble) {
                    return MethodInfo::entryCast<MethodInfo::NativeDoubleEntry>(method->nativeEntry())(binding, argc,
                                                                                                       area);
                } else {
                    return method->nativeEntry()(binding, argc, area);
                }
            }
        }
        MethodSignature* signature = method->getMethodSignature();
        Atom local[kStackAreaWords];
        zvm::GCAllocaToken token;
        Atom* atoms = takeArea(binding->core()->gc(), areaWords(argc, argc), local, token);
        method->boxArguments(binding->core(), argc, area, atoms);
        Atom result = interpret(binding, argc, atoms, kConstructor);
        giveArea(token);
        if constexpr (kDouble) {
            return binding->core()->number(result);
        } else {
            return ArgumentCoercion::unboxResult(result, signature->returnTraits());
        }
    }
};

Atom ExecManager::interpret(MethodBinding* binding, int32_t argc, Atom* argv, bool constructor) {
    Traits* declarer = constructor ? binding->method()->declaringTraits() : nullptr;
    if (declarer != nullptr && !declarer->initSetsNoSlot() && atomKind(argv[0]) == kObjectType &&
        !atomIsNull(argv[0])) {
        declarer->visitInitBody([](void* object, uint32_t slot, Traits*,
                                   Atom value) { static_cast<ZvmObject*>(object)->setSlotAtom(slot, value); },
                                atomPtr(argv[0]), binding->toplevel(), declarer->getTraitsBindings());
    }
    return m_interpreter(binding, argc, argv);
}

bool ExecManager::countdownStep(MethodBinding* binding) {
    MethodInfo* method = binding->method();
    int32_t previous = method->countdown();
    method->setCountdown(previous - 1);
    if (previous != 1) return false;
    if ((method->flags() & MethodInfo::kInterpreted) != 0) {
        verifyAndCompile(method, method->getMethodSignature(), binding->toplevel(), binding->abcScope(),
                         binding->scope()->scopeTraits(), nullptr);
    }
    return (method->flags() & (MethodInfo::kCompileFailed | MethodInfo::kCompiled)) == MethodInfo::kCompiled;
}

ExecManager::Invoker ExecManager::interpretedInvoker(int32_t index) {
    static constexpr Invoker kTable[8] = {
        &ExecEntryAccess::invoker<false, false, false>,
        &ExecEntryAccess::invoker<false, false, true>,
        &ExecEntryAccess::invoker<false, true, false>,
        &ExecEntryAccess::invoker<false, true, true>,
        // The countdown rows coerce declared parameters either way.
        &ExecEntryAccess::invoker<true, false, true>,
        &ExecEntryAccess::invoker<true, false, true>,
        &ExecEntryAccess::invoker<true, true, true>,
        &ExecEntryAccess::invoker<true, true, true>,
    };
    return kTable[index & 7];
}

ExecManager::NativeEntry ExecManager::interpretedNativeEntry(int32_t index) {
    // The Number entries return a double; callers pick the type by the return type.
    static const NativeEntry kTable[8] = {
        &ExecEntryAccess::nativeEntry<false, false, false>,
        MethodInfo::entryCast<NativeEntry>(&ExecEntryAccess::nativeEntry<false, false, true>),
        &ExecEntryAccess::nativeEntry<false, true, false>,
        MethodInfo::entryCast<NativeEntry>(&ExecEntryAccess::nativeEntry<false, true, true>),
        &ExecEntryAccess::nativeEntry<true, false, false>,
        MethodInfo::entryCast<NativeEntry>(&ExecEntryAccess::nativeEntry<true, false, true>),
        &ExecEntryAccess::nativeEntry<true, true, false>,
        MethodInfo::entryCast<NativeEntry>(&ExecEntryAccess::nativeEntry<true, true, true>),
    };
    return kTable[index & 7];
}

ExecManager::Invoker ExecManager::nativeThunkInvoker(bool framed) {
    return framed ? &ExecEntryAccess::nativeInvoker<true> : &ExecEntryAccess::nativeInvoker<false>;
}

ExecManager::NativeEntry ExecManager::nativeThunkEntry(bool framed, bool number) {
    static const NativeEntry kTable[4] = {
        &ExecEntryAccess::nativeThunkEntry<false, false>,
        MethodInfo::entryCast<NativeEntry>(&ExecEntryAccess::nativeThunkEntry<false, true>),
        &ExecEntryAccess::nativeThunkEntry<true, false>,
        MethodInfo::entryCast<NativeEntry>(&ExecEntryAccess::nativeThunkEntry<true, true>),
    };
    return kTable[(framed ? 2 : 0) + (number ? 1 : 0)];
}

Atom ExecManager::missingNativeInvoker(MethodBinding* binding, int32_t, Atom*) {
    throwBuiltinError(binding->core(), binding->toplevel(), kErrorClassIndex, kNotImplementedErrorId);
}

uint64_t ExecManager::missingNativeEntry(MethodBinding* binding, int32_t argc, uint64_t*) {
    return missingNativeInvoker(binding, argc, nullptr);
}

double ExecManager::missingNativeEntryNumber(MethodBinding* binding, int32_t argc, uint64_t*) {
    return static_cast<double>(missingNativeInvoker(binding, argc, nullptr));
}

Atom ExecManager::delegateEntry(MethodBinding* binding, int32_t argc, Atom* argv) {
    Invoker invoker = binding->method()->invoker();
    binding->setEntry(invoker);
    return invoker(binding, argc, argv);
}

Atom ExecManager::verifyInvoke(MethodBinding* binding, int32_t argc, Atom* argv) {
    MethodInfo* method = binding->method();
    // Another binding of the method may have run the first call already.
    if (method->invoker() == &verifyInvoke) {
        fromBinding(binding)->verifyMethod(method, binding->toplevel(), binding->abcScope(),
                                           binding->scope()->scopeTraits());
    }
    Invoker invoker = method->invoker();
    binding->setEntry(invoker);
    return invoker(binding, argc, argv);
}

namespace {

bool isFirstCallEntry(MethodInfo::NativeEntry entry) {
    return entry == &ExecManager::verifyEnter ||
           entry == MethodInfo::entryCast<MethodInfo::NativeEntry>(&ExecManager::verifyEnterNumber);
}

// After the first call: the native entry, or (interpret-only mode installs none) the invoker on
// the arguments boxed.
uint64_t enterVerified(MethodBinding* binding, int32_t argc, uint64_t* area) {
    MethodInfo* method = binding->method();
    if (isFirstCallEntry(method->nativeEntry())) {
        ExecManager::fromBinding(binding)->verifyMethod(method, binding->toplevel(), binding->abcScope(),
                                                        binding->scope()->scopeTraits());
    }
    binding->setEntry(method->invoker());
    MethodSignature* signature = method->getMethodSignature();
    if (method->nativeEntry() != nullptr) return callNative(binding, signature, argc, area);
    Atom local[kStackAreaWords];
    zvm::GCAllocaToken token;
    Atom* atoms = takeArea(binding->core()->gc(), areaWords(argc, argc), local, token);
    method->boxArguments(binding->core(), argc, area, atoms);
    Atom result = binding->invoke(argc, atoms);
    giveArea(token);
    if (returnsNumber(signature)) return ArgumentCoercion::doubleWord(binding->core()->number(result));
    return ArgumentCoercion::unboxResult(result, signature->returnTraits());
}

}  // namespace

uint64_t ExecManager::verifyEnter(MethodBinding* binding, int32_t argc, uint64_t* area) {
    return enterVerified(binding, argc, area);
}

double ExecManager::verifyEnterNumber(MethodBinding* binding, int32_t argc, uint64_t* area) {
    return ArgumentCoercion::wordDouble(enterVerified(binding, argc, area));
}

Atom ExecManager::genericInvoker(MethodBinding* binding, int32_t argc, Atom* argv) {
    return callUnboxed(binding, argc, argv[0], [argv](int32_t i) { return argv[i]; });
}

Atom ExecManager::hostInvoker(MethodBinding* binding, int32_t argc, Atom* argv) {
    checkArgumentCount(binding, resolvedSignature(binding), argc);
    return ExecEntryAccess::hostEntry(binding)(binding, argc, argv);
}

Atom ExecManager::compileInvokerNext(MethodBinding* binding, int32_t argc, Atom* argv) {
    MethodInfo* method = binding->method();
    // The first call does not pay for the thunk.
    if (method->invoker() == &compileInvokerNext) method->setInvoker(&compileInvokerNow);
    binding->setEntry(method->invoker());
    return genericInvoker(binding, argc, argv);
}

Atom ExecManager::compileInvokerNow(MethodBinding* binding, int32_t argc, Atom* argv) {
    MethodInfo* method = binding->method();
    if (method->invoker() == &compileInvokerNow) {
        ExecManager* manager = fromBinding(binding);
        Invoker thunk = manager->m_compiler != nullptr
                            ? manager->m_compiler->compileInvoker(method, method->getMethodSignature())
                            : nullptr;
        method->setInvoker(thunk != nullptr ? thunk : &genericInvoker);
    }
    Invoker invoker = method->invoker();
    binding->setEntry(invoker);
    return invoker(binding, argc, argv);
}

Atom ExecManager::invokeWithArgv(MethodBinding* binding, Atom receiver, int32_t argc, const Atom* args) {
    if (argc <= 0) {
        Atom only[1] = {receiver};
        return binding->invoke(0, only);
    }
    auto fetch = [args](int32_t i) { return args[i - 1]; };
    if (takesUnboxed(binding->method())) return callUnboxed(binding, argc, receiver, fetch);
    return callAtoms(binding, argc, receiver, fetch);
}

Atom ExecManager::applyWithArguments(MethodBinding* binding, Atom receiver, ZvmObject* array) {
    uint32_t length = array->getLengthProperty();
    // A sparse array can be longer than any argument area: that is a stack overflow.
    if (length > kMaxSpreadArguments) throwTooManyArguments(binding);
    if (length == 0) {
        Atom only[1] = {receiver};
        return binding->invoke(0, only);
    }
    auto argc = static_cast<int32_t>(length);
    auto fetch = [array](int32_t i) { return array->getUintProperty(static_cast<uint32_t>(i - 1)); };
    if (takesUnboxed(binding->method())) return callUnboxed(binding, argc, receiver, fetch);
    return callAtoms(binding, argc, receiver, fetch);
}
