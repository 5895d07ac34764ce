// A type record from the input over the constant pools of a fixed, valid file: the first byte
// picks the record kind (instance, class, activation or interface), the rest is the record
// (header and trait entries) appended to the file's bytes. Building the supertypes, resolving
// the type, its metadata and the type of every binding must end in a type or a refused record
// (a fatal VM error, jumped back from), never in a read past the bytes.
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzCore.h"
#include "vm/core/AbcPool.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainManager.h"
#include "vm/core/FatalVmError.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Namespace.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/testing/AbcFileFiller.h"
#include "vm/memory/GCRoot.h"
#include "zsc/abc/AbcBuilder.h"

namespace {

std::jmp_buf g_jump;
void jumpBack(int32_t) { std::longjmp(g_jump, 1); }

struct Prelude {
    std::vector<uint8_t> bytes;
    AbcFields fields;
    AbcBuilder builder;
};

// Names and types the records can refer to: builtin type names, a few members, an interface,
// methods with and without bodies, constants of every kind.
const Prelude& prelude() {
    static Prelude p = [] {
        Prelude out;
        AbcBuilder& b = out.builder;
        for (const char* name : {"Object", "int", "uint", "Number", "Boolean", "String", "void", "x", "y", "f"}) {
            b.publicName(name);
        }
        b.qname(b.ns(kNsProtected, "P"), "x");
        b.intConstant(-1);
        b.uintConstant(7);
        b.doubleConstant(-0.0);
        b.stringConstant("s");
        uint32_t m = b.method({});
        AbcMethod typed;
        typed.params = {b.publicName("int")};
        typed.returnType = b.publicName("Number");
        b.method(typed);
        AbcBody body;
        body.method = m;
        body.code = {0x47};
        b.body(body);
        AbcInstance iface;
        iface.name = b.publicName("I");
        iface.flags = kInstanceInterface;
        iface.init = m;
        iface.traits = {AbcTrait::method(b.publicName("f"), m)};
        b.addClass(iface, AbcClass{m, {}});
        out.fields = b.fields();
        out.bytes = out.fields.bytes();
        return out;
    }();
    return p;
}

void run(ZvmCore* core, const uint8_t* data, size_t size) {
    const Prelude& p = prelude();
    std::vector<uint8_t> bytes = p.bytes;
    bytes.insert(bytes.end(), data + 1, data + size);
    zvm::GC* gc = core->gc();
    void* held[3] = {};
    zvm::GCRoot root(gc, held, sizeof held);
    Domain* domain = Domain::newDomain(core, nullptr);
    held[0] = domain;
    AbcPool* pool = AbcPool::create(core, bytes.data(), static_cast<uint32_t>(bytes.size()), false, 0);
    held[1] = pool;
    pool->setDomain(domain);
    fillPoolFromFile(core, pool, p.builder, p.fields);
    DomainManager names(core);
    const char* builtins[] = {"Object", "int", "uint", "Number", "Boolean", "String", "void"};
    const BuiltinType codes[] = {kBuiltinObject,  kBuiltinInt,    kBuiltinUint, kBuiltinNumber,
                                 kBuiltinBoolean, kBuiltinString, kBuiltinVoid};
    Traits* object = nullptr;
    for (size_t i = 0; i < 7; ++i) {
        Traits* t = Traits::newTraits(pool, object, 32, 0, nullptr, Traits::kNoAbcTraits);
        t->setBuiltinType(codes[i]);
        t->setName(core->internConstantString(builtins[i]));
        t->setNamespace(pool->namespaces().get(1));
        core->setBuiltinType(codes[i] + 1, t);
        names.addNamedTraits(pool, t->name(), t->ns(), t);
        if (object == nullptr) object = t;
    }
    FatalVmErrorHandler previous = setFatalVmErrorHandler(&jumpBack);
    if (setjmp(g_jump) == 0) {
        const uint8_t* classPos = pool->abcStart() + p.fields.offsetOf("instance[0].name");
        Traits* iface = Traits::newTraits(pool, nullptr, 32, 0, classPos, Traits::kInterfaceTraits);
        iface->setName(core->internConstantString("I"));
        iface->setNamespace(pool->namespaces().get(1));
        names.addNamedTraits(pool, iface->name(), iface->ns(), iface);
        static constexpr Traits::PosType kKinds[] = {Traits::kInstanceTraits, Traits::kClassTraits,
                                                     Traits::kActivationTraits, Traits::kInterfaceTraits};
        Traits::PosType kind = kKinds[data[0] & 3];
        const uint8_t* record = pool->abcStart() + p.bytes.size();
        Traits* t = Traits::newTraits(pool, kind == Traits::kInterfaceTraits ? nullptr : object, 32, 0, record, kind);
        held[2] = t;
        if ((data[0] & 4) != 0) t->setFlag(Traits::kDynamic);
        if ((data[0] & 8) != 0) t->setProtectedNamespace(pool->namespaces().get(2));
        t->resolveSignatures(nullptr);
        t->getTraitsMetadata();
        MultinameBindingTable* table = t->getTraitsBindings()->bindings();
        for (uint32_t i = table->nextIndex(0); i != 0; i = table->nextIndex(i)) t->typeOfBinding(table->valueAt(i));
    }
    setFatalVmErrorHandler(previous);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    withFuzzCore([&](ZvmCore* core) { run(core, data, size); });
    return 0;
}
