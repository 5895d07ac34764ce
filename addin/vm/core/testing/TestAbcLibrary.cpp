#include "vm/core/testing/TestAbcLibrary.h"

#include <string>

#include "vm/core/AbcBuffer.h"
#include "vm/core/AbcDecoder.h"
#include "vm/core/NativeLibrary.h"
#include "vm/core/ThunkAbi.h"
#include "vm/core/ZvmCore.h"
#include "vm/opcodes/OpcodeTable.h"
#include "zsc/abc/AbcBuilder.h"

namespace {

constexpr uint32_t kNativeMethods = 128;

uint32_t methodWithBody(AbcBuilder& abc) {
    uint32_t m = abc.method({});
    abc.body(AbcBody{m, {}, {}, {}, 0, {kOp_getlocal_0, kOp_pushscope, kOp_returnvoid}, {}, {}});
    return m;
}

}  // namespace

std::vector<uint8_t> testBuiltinAbc() {
    AbcBuilder abc;
    uint32_t init = methodWithBody(abc);
    std::vector<AbcTrait> traits;
    // Public names marked as defined from API version 0, so files of every version see them.
    uint32_t versioned = abc.ns(kNsPackage, "\xEE\x8A\x94");
    auto publicName = [&](const char* name) { return abc.qname(versioned, name); };
    auto addClass = [&](const char* name, const char* base, uint8_t flags) {
        AbcInstance instance;
        instance.name = publicName(name);
        instance.base = base != nullptr ? publicName(base) : 0;
        instance.flags = flags;
        instance.init = methodWithBody(abc);
        uint32_t c = abc.addClass(instance, AbcClass{methodWithBody(abc), {}});
        traits.push_back(AbcTrait::klass(publicName(name), c));
        return c;
    };
    // Constructors that take any arguments (their natives read them).
    auto takesArguments = [&](uint32_t c) { abc.methodAt(abc.instanceAt(c).init).flags |= kMethodNeedRest; };
    // In the order of the runtime's builtin class indexes, up to the last error class.
    addClass("Object", nullptr, 0);
    addClass("Class", "Object", 0);
    addClass("Function", "Object", 0);
    addClass("Namespace", "Object", kInstanceFinal | kInstanceSealed);
    for (const char* name : {"Boolean", "Number", "int", "uint", "String"}) {
        addClass(name, "Object", kInstanceFinal | kInstanceSealed);
    }
    takesArguments(addClass("Array", "Object", 0));
    addClass("Vector", "Object", 0);
    for (const char* name : {"Vector$object", "Vector$int", "Vector$uint", "Vector$double"})
        addClass(name, "Object", 0);
    addClass("MethodClosure", "Function", kInstanceFinal | kInstanceSealed);
    addClass("Math", "Object", kInstanceFinal | kInstanceSealed);
    takesArguments(addClass("Error", "Object", 0));
    for (const char* name :
         {"DefinitionError", "EvalError", "RangeError", "ReferenceError", "SecurityError", "SyntaxError", "TypeError",
          "URIError", "VerifyError", "UninitializedError", "ArgumentError"}) {
        takesArguments(addClass(name, "Error", 0));
    }
    uint32_t errors = abc.ns(kNsPackage, "zorvel.errors\xEE\x8A\x94");
    auto addError = [&](const char* name, uint32_t base) {
        AbcInstance instance;
        instance.name = abc.qname(errors, name);
        instance.base = base;
        instance.init = methodWithBody(abc);
        uint32_t c = abc.addClass(instance, AbcClass{methodWithBody(abc), {}});
        traits.push_back(AbcTrait::klass(instance.name, c));
        takesArguments(c);
    };
    addError("IOError", publicName("Error"));
    for (const char* name : {"MemoryError", "IllegalOperationError"}) addError(name, publicName("Error"));
    addError("EOFError", abc.qname(errors, "IOError"));
    addClass("Date", "Object", 0);
    takesArguments(addClass("RegExp", "Object", 0));
    addClass("JSON", "Object", kInstanceFinal | kInstanceSealed);
    // Up to the concurrency classes, the indexes between hold empty classes; the XML classes
    // carry their names, by which the loader knows their types.
    for (int i = 36; i < 48; ++i) {
        const char* xmlNames[] = {"XML", "XMLList", "QName"};
        std::string name = i >= 37 && i <= 39 ? xmlNames[i - 37] : "Reserved" + std::to_string(i);
        addClass(name.c_str(), "Object", 0);
    }
    uint32_t concurrent = abc.ns(kNsPackage, "zorvel.concurrent\xEE\x8A\x94");
    for (const char* name : {"Mutex", "Condition"}) {
        AbcInstance instance;
        instance.name = abc.qname(concurrent, name);
        instance.base = publicName("Object");
        instance.flags = kInstanceFinal | kInstanceSealed;
        instance.init = methodWithBody(abc);
        uint32_t c = abc.addClass(instance, AbcClass{methodWithBody(abc), {}});
        traits.push_back(AbcTrait::klass(instance.name, c));
        takesArguments(c);
    }
    abc.script(AbcScript{init, traits});
    return abc.bytes();
}

const NativeLibrary& testNatives() {
    // Every method index has an entry, so any method of a test file may be native; the entry has
    // no thunks (such a native runs only with a host body).
    static const NativeMethodEntry marker{};
    static const void* table[kNativeMethods];
    static const NativeClassDescriptor classes[] = {NativeClassDescriptor{}};
    static const NativeLibrary library = [] {
        for (const void*& entry : table) entry = &marker;
        return NativeLibrary{table, kNativeMethods, classes};
    }();
    return library;
}

const NativeLibrary& testBuiltinNatives() {
    static const NativeLibrary library = [] {
        NativeLibrary natives = testNatives();
        natives.classes = testBuiltinClasses();
        return natives;
    }();
    return library;
}

AbcPool* loadTestBuiltins(ZvmCore* core, Domain* domain, const NativeLibrary* natives) {
    static const std::vector<uint8_t> bytes = testBuiltinAbc();
    return AbcDecoder::decode(core, AbcBuffer{bytes.data(), bytes.size()}, nullptr, domain,
                              natives != nullptr ? natives : &testBuiltinNatives(), ZvmCore::kUnversioned);
}
