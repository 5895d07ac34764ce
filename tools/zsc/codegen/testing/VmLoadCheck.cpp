#include "zsc/codegen/testing/VmLoadCheck.h"

#include "vm/core/AbcBuffer.h"
#include "vm/core/AbcDecoder.h"
#include "vm/core/AbcPool.h"
#include "vm/core/Domain.h"
#include "vm/core/FatalVmError.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/testing/TestAbcLibrary.h"
#include "vm/core/testing/TestZvmCore.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCRoot.h"
#include "vm/memory/GCThreadScope.h"
#include "vm/opcodes/OpcodeTable.h"
#include "zsc/abc/AbcBuilder.h"
#include "zsc/codegen/CodeGenerator.h"

#include <csetjmp>
#include <memory>
#include <set>
#include <string>

namespace {

// A refusal long-jumps here: nothing with a destructor lives between the jump and its target.
std::jmp_buf g_jump;
int32_t g_error = 0;
void jumpBack(int32_t id) {
    g_error = id;
    std::longjmp(g_jump, 1);
}

std::vector<uint8_t> standInClasses() {
    AbcBuilder abc;
    auto body = [&] {
        uint32_t m = abc.method({});
        abc.body(AbcBody{m, {}, {}, {}, 0, {kOp_getlocal_0, kOp_pushscope, kOp_returnvoid}, {}, {}});
        return m;
    };
    uint32_t init = body();
    std::vector<AbcTrait> traits;
    auto add = [&](const char* name, const char* base) {
        AbcInstance instance;
        instance.name = abc.publicName(name);
        instance.base = abc.publicName(base);
        instance.init = body();
        uint32_t c = abc.addClass(instance, AbcClass{body(), {}});
        traits.push_back(AbcTrait::klass(abc.publicName(name), c));
    };
    // Every builtin type a program may name that the loader's own small library leaves out.
    static const std::set<std::string> kInLoaderLibrary = {"Object", "Class", "Function", "Boolean",
                                                           "int", "uint", "Number", "String"};
    add("Error", "Object");
    for (const std::string& name : builtinTypeNames()) {
        if (kInLoaderLibrary.count(name) || name == "Error") continue;
        bool isError = name.size() > 5 && name.compare(name.size() - 5, 5, "Error") == 0;
        add(name.c_str(), isError ? "Error" : "Object");
    }
    abc.script(AbcScript{init, traits});
    return abc.bytes();
}

struct Keep : zvm::GCRoot {
    explicit Keep(zvm::GC* gc) : zvm::GCRoot(gc, zvm::GCExactRoot{}) {}
    bool trace(zvm::GC* gc, size_t) override {
        for (void* o : objects) gc->markItem(o);
        return false;
    }
    std::vector<void*> objects;
};

struct Engine {
    Engine() {
        zvm::GCHeapConfig heapConfig;
        heapConfig.initialSize = 0;
        zvm::GCHeap::init(heapConfig);
        gc = std::make_unique<zvm::GC>(zvm::GCHeap::instance(), zvm::GCConfig{});
        scope = std::make_unique<zvm::GCThreadScope>(gc.get());
        core = std::make_unique<TestZvmCore>(gc.get());
        model = std::make_unique<TraitsTypeModel>(core.get());
        keep = std::make_unique<Keep>(gc.get());
    }
    ~Engine() {
        keep.reset();
        model.reset();
        core.reset();
        scope.reset();
        gc.reset();
        zvm::GCHeap::destroy();
    }
    std::unique_ptr<zvm::GC> gc;
    std::unique_ptr<zvm::GCThreadScope> scope;
    std::unique_ptr<TestZvmCore> core;
    std::unique_ptr<TraitsTypeModel> model;
    std::unique_ptr<Keep> keep;
};

// The steps, each reached again after a refusal by the jump; `step` says how far it got.
VmLoadResult load(Engine& e, const std::vector<uint8_t>& standIns, const std::vector<uint8_t>& abc) {
    static const char* const kStages[] = {"builtins", "stand-ins", "decode", "signatures"};
    volatile int step = 0;
    g_error = 0;
    if (setjmp(g_jump) == 0) {
        Domain* root = Domain::newDomain(e.core.get(), nullptr);
        e.keep->objects.push_back(root);
        e.keep->objects.push_back(loadTestBuiltins(e.core.get(), root));
        step = 1;
        Domain* classes = Domain::newDomain(e.core.get(), root);
        e.keep->objects.push_back(classes);
        e.keep->objects.push_back(AbcDecoder::decode(e.core.get(), AbcBuffer{standIns.data(), standIns.size()},
                                                     nullptr, classes, nullptr, 0));
        step = 2;
        Domain* domain = Domain::newDomain(e.core.get(), classes);
        e.keep->objects.push_back(domain);
        AbcPool* pool = AbcDecoder::decode(e.core.get(), AbcBuffer{abc.data(), abc.size()}, nullptr, domain, nullptr, 0);
        e.keep->objects.push_back(pool);
        step = 3;
        for (uint32_t c = 0; c < pool->classes().length(); ++c) {
            Traits* type = pool->classes().get(c);
            type->resolveSignatures(nullptr);
            if (type->itraits()) type->itraits()->resolveSignatures(nullptr);
        }
    }
    VmLoadResult result;
    result.errorId = g_error;
    if (g_error != 0) result.stage = kStages[step];
    return result;
}

}  // namespace

VmLoadResult loadInVm(const std::vector<uint8_t>& abc) {
    static const std::vector<uint8_t> standIns = standInClasses();
    Engine engine;
    FatalVmErrorHandler previous = setFatalVmErrorHandler(&jumpBack);
    VmLoadResult result = load(engine, standIns, abc);
    setFatalVmErrorHandler(previous);
    return result;
}
