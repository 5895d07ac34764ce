// The builtin library as the engine gets it: its classes at the indexes the core relies on, the
// native class rows the loader sizes class objects from, the stubs of natives nobody built, and a
// toplevel booted over it in which every class can be fetched.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "BuiltinFixture.h"
#include "vm/builtin/BuiltinLibrary.h"
#include "vm/builtin/NewObjectSampleNatives.h"
#include "vm/core/AbcPool.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ClassTable.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/NativeInitializer.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "vm/core/builtins/DateObject.h"
#include "vm/core/builtins/DictionaryObject.h"
#include "vm/core/builtins/ErrorClass.h"
#include "vm/core/builtins/MathClass.h"
#include "vm/core/builtins/NumberClasses.h"
#include "vm/core/builtins/ObjectClass.h"
#include "vm/core/builtins/ObjectOutputObject.h"
#include "vm/core/builtins/VectorClass.h"
#include "vm/core/builtins/VectorObject.h"
#include "vm/core/testing/ErrorCodes.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/core/workers/ConditionClass.h"
#include "vm/core/workers/MutexClass.h"
#include "vm/core/workers/ToplevelWorkerHost.h"
#include "vm/core/workers/WorkerHost.h"
#include "zvmbuiltinNatives.h"

namespace {

std::string text(const String* s) {
    std::string out;
    for (int32_t i = 0; s != nullptr && i < s->length(); ++i) out.push_back(static_cast<char>(s->charAt(i)));
    return out;
}

// "pkg.Name", or the name alone in the unnamed package.
std::string qualifiedName(const Traits* t) {
    std::string uri = t->ns() != nullptr ? text(t->ns()->uri()) : "";
    return uri.empty() ? text(t->name()) : uri + "." + text(t->name());
}

class BuiltinLibraryTest : public BuiltinFixture {
protected:
    void SetUp() override {
        BuiltinFixture::SetUp();
        keep(domain = Domain::newDomain(core(), nullptr));
        keep(pool = natives->parseBuiltinAbc(domain));
    }
    TestZvmCore* core() { return testCore(); }
    TestWorld boot(TestExecutionManager* manager) {
        manager->setBootstrapLibrary(&natives->library());
        TestWorld world = bootToplevel(core(), domain, pool, manager);
        keep(world.env);
        keep(world.toplevel);
        keep(world.script);
        return world;
    }

    Domain* domain = nullptr;
    AbcPool* pool = nullptr;
};

// The indexes the core's throwers and callers use name the classes they mean.
TEST_F(BuiltinLibraryTest, TheClassesTheCoreUsesStandAtTheirIndexes) {
    ASSERT_EQ(pool->classes().length(), 57u);
    ASSERT_EQ(zvmbuiltin::builtinClassCount(), 57u);
    struct Row {
        uint32_t index;
        const char* name;
    };
    const Row rows[] = {
        {Toplevel::kObjectClassIndex, "Object"},
        {Toplevel::kClassClassIndex, "Class"},
        {Toplevel::kFunctionClassIndex, "Function"},
        {Toplevel::kNamespaceClassIndex, "Namespace"},
        {Toplevel::kBooleanClassIndex, "Boolean"},
        {Toplevel::kNumberClassIndex, "Number"},
        {Toplevel::kIntClassIndex, "int"},
        {Toplevel::kUintClassIndex, "uint"},
        {Toplevel::kStringClassIndex, "String"},
        {Toplevel::kArrayClassIndex, "Array"},
        {10, "__AS3__.vec.Vector"},
        // The vector specialisations by the names scripts see.
        {Toplevel::kVectorObjectClassIndex, "__AS3__.vec.Vector.<*>"},
        {12, "__AS3__.vec.Vector.<int>"},
        {13, "__AS3__.vec.Vector.<uint>"},
        {14, "__AS3__.vec.Vector.<Number>"},
        {Toplevel::kMethodClosureClassIndex, "MethodClosure"},
        {Toplevel::kErrorClassIndex, "Error"},
        {Toplevel::kDefinitionErrorClassIndex, "DefinitionError"},
        {Toplevel::kEvalErrorClassIndex, "EvalError"},
        {Toplevel::kRangeErrorClassIndex, "RangeError"},
        {Toplevel::kReferenceErrorClassIndex, "ReferenceError"},
        {Toplevel::kSecurityErrorClassIndex, "SecurityError"},
        {Toplevel::kSyntaxErrorClassIndex, "SyntaxError"},
        {Toplevel::kTypeErrorClassIndex, "TypeError"},
        {Toplevel::kURIErrorClassIndex, "URIError"},
        {Toplevel::kVerifyErrorClassIndex, "VerifyError"},
        {Toplevel::kUninitializedErrorClassIndex, "UninitializedError"},
        {Toplevel::kArgumentErrorClassIndex, "ArgumentError"},
        {Toplevel::kIOErrorClassIndex, "zorvel.errors.IOError"},
        {Toplevel::kMemoryErrorClassIndex, "zorvel.errors.MemoryError"},
        {Toplevel::kIllegalOperationErrorClassIndex, "zorvel.errors.IllegalOperationError"},
        {Toplevel::kEOFErrorClassIndex, "zorvel.errors.EOFError"},
        {33, "Date"},
        {37, "XML"},
        {38, "XMLList"},
        {Toplevel::kQNameClassIndex, "QName"},
        {48, "zorvel.concurrent.Mutex"},
        {49, "zorvel.concurrent.Condition"},
        {54, "zorvel.utils.ByteArray"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(qualifiedName(pool->classes().get(r.index)->itraits()), r.name) << r.index;
    }
    static_assert(zvmbuiltin::kByteArrayClassId == 54 && zvmbuiltin::kMutexClassId == 48 &&
                  zvmbuiltin::kErrorClassId == Toplevel::kErrorClassIndex);
    // EOFError extends IOError.
    EXPECT_EQ(pool->classes().get(Toplevel::kEOFErrorClassIndex)->itraits()->base(),
              pool->classes().get(Toplevel::kIOErrorClassIndex)->itraits());
}

// The built native classes carry their creators and C++ sizes; the loader gives their class
// objects and instances those sizes. Classes nobody built keep the default layout.
TEST_F(BuiltinLibraryTest, BuiltNativeClassesAreSizedByTheirCppTypes) {
    struct Row {
        uint32_t index;
        size_t classSize;
        size_t instanceSize;  // 0: the loader's choice
    };
    const Row rows[] = {
        {Toplevel::kObjectClassIndex, sizeof(ObjectClass), 0},
        {Toplevel::kClassClassIndex, sizeof(ClassClass), 0},
        {Toplevel::kArrayClassIndex, sizeof(ArrayClass), sizeof(ArrayObject)},
        {Toplevel::kErrorClassIndex, sizeof(ErrorClass), sizeof(ErrorObject)},
        {Toplevel::kTypeErrorClassIndex, sizeof(ErrorClass), 0},
        {Toplevel::kEOFErrorClassIndex, sizeof(ErrorClass), 0},
        {Toplevel::kVectorClassIndex, sizeof(VectorClass), 0},
        {Toplevel::kVectorIntClassIndex, sizeof(IntVectorClass), sizeof(IntVectorObject)},
        {Toplevel::kVectorObjectClassIndex, sizeof(ObjectVectorClass), sizeof(ObjectVectorObject)},
        {Toplevel::kDictionaryClassIndex, sizeof(DictionaryClass), 0},
        {zvmbuiltin::kNumberClassId, sizeof(NumberClass), 0},
        {zvmbuiltin::kMathClassId, sizeof(MathClass), 0},
        {zvmbuiltin::kDateClassId, sizeof(DateClass), sizeof(DateObject)},
        {Toplevel::kByteArrayClassIndex, sizeof(ByteArrayClass), sizeof(ByteArrayObject)},
        {Toplevel::kObjectOutputClassIndex, sizeof(ObjectOutputClass), sizeof(ObjectOutputObject)},
        {Toplevel::kMutexClassIndex, sizeof(MutexClass), sizeof(MutexScriptObject)},
        {Toplevel::kConditionClassIndex, sizeof(ConditionClass), sizeof(ConditionScriptObject)},
        {zvmbuiltin::kNewObjectSampleClassId, sizeof(NewObjectSampleClass), sizeof(NewObjectSampleObject)},
    };
    for (const Row& r : rows) {
        const NativeClassDescriptor* d = natives->nativeClass(r.index);
        ASSERT_NE(d, nullptr) << r.index;
        EXPECT_NE(d->createClassClosure, nullptr) << r.index;
        EXPECT_EQ(d->classSize, r.classSize) << r.index;
        EXPECT_EQ(pool->classes().get(r.index)->sizeofInstance(), r.classSize) << r.index;
        if (r.instanceSize != 0) EXPECT_EQ(pool->classes().get(r.index)->itraits()->sizeofInstance(), r.instanceSize);
    }
    // A derived error's instances are as large as Error's.
    EXPECT_EQ(pool->classes().get(Toplevel::kTypeErrorClassIndex)->itraits()->sizeofInstance(), sizeof(ErrorObject));
    // The sampler's class.
    for (uint32_t unbuilt : {47u}) {
        const NativeClassDescriptor* d = natives->nativeClass(unbuilt);
        ASSERT_NE(d, nullptr) << unbuilt;
        EXPECT_EQ(d->createClassClosure, nullptr) << unbuilt;
        EXPECT_EQ(d->classSize + d->instanceSize, 0) << unbuilt;
    }
}

// Every native no C++ code implements is a stub that raises Error #1001; the one implemented
// native is not.
TEST_F(BuiltinLibraryTest, NativesNobodyBuiltAreStubsRaisingTheInternalError) {
    EXPECT_EQ(zvmbuiltin::kNativeCount, 433u);
    EXPECT_EQ(zvmbuiltin::kStubCount, 2u);
    // Every native of these classes is built, and all of Error's; Mutex's and Condition's. RegExp's,
    // JSON's, Proxy's and the type names' natives too, and String's natives; ByteArray's and the object
    // streams', Array's, Dictionary's and the
    // XML classes' (tested over real values in XMLLibraryTest).
    const std::set<std::string> builtClasses = {"Object$",
                                                "Class",
                                                "Function",
                                                "Number$",
                                                "Math$",
                                                "Date",
                                                "Date$",
                                                "Error$",
                                                "RegExp",
                                                "JSON$",
                                                "Proxy",
                                                "TypeDescription$",
                                                "ByteArray",
                                                "ByteArray$",
                                                "ObjectInput",
                                                "ObjectOutput",
                                                "DynamicPropertyOutput",
                                                "Array",
                                                "Array$",
                                                "Dictionary",
                                                "String$",
                                                "XML",
                                                "XMLList",
                                                "QName",
                                                "Namespace",
                                                "XML$",
                                                "XMLList$",
                                                "QName$",
                                                "Namespace$",
                                                "Mutex",
                                                "Mutex$",
                                                "Condition",
                                                "Condition$",
                                                "NewObjectSample"};
    const std::set<std::string> implemented = {"errorID", "message", "_setErrorID", "getStackTrace"};
    ErrorCodesScope codes;
    uint32_t stubs = 0;
    for (const NativeMethodEntry* e = zvmbuiltin::kMethodEntries; e->methodId != -1; ++e) {
        ThunkAtom argv[4] = {kNullAtom, kUndefinedAtom, kUndefinedAtom, kUndefinedAtom};
        if (e->thunk == nullptr) continue;
        if (implemented.count(text(pool->getMethodInfoName(static_cast<uint32_t>(e->methodId)))) != 0) continue;
        // The vectors' length getters.
        Traits* declarer = pool->methods().get(static_cast<uint32_t>(e->methodId))->declaringTraits();
        if (declarer != nullptr && text(declarer->name()).rfind("Vector.<", 0) == 0) continue;
        const std::string owner = declarer != nullptr ? text(declarer->name()) : "";
        if (builtClasses.count(owner) != 0) continue;
        if (owner == "String$" && text(pool->getMethodInfoName(static_cast<uint32_t>(e->methodId)))[0] == '_') continue;
        Atom threw = thrown([&] { e->thunk(core(), 0, argv); });
        EXPECT_EQ(threw, intToAtomFast(errorCode(Toplevel::kErrorClassIndex, kNotImplementedErrorId))) << e->methodId;
        ++stubs;
    }
    EXPECT_EQ(stubs, zvmbuiltin::kStubCount);
}

// Booted as the main script will do it: every class object, in class order, through newClass;
// then each class can be fetched from the class table by its index.
TEST_F(BuiltinLibraryTest, EveryBootstrapClassCanBeFetched) {
    auto* manager = new TestExecutionManager(core());
    TestWorld world = boot(manager);
    ASSERT_NE(world.toplevel, nullptr);
    for (uint32_t i = 0; i < zvmbuiltin::builtinClassCount(); ++i) {
        ClassClosure* c = world.toplevel->getBuiltinClass(i);
        ASSERT_NE(c, nullptr) << i;
        EXPECT_EQ(c->itraits(), pool->classes().get(i)->itraits()) << i;
    }
    EXPECT_NE(dynamic_cast<ErrorClass*>(world.toplevel->getBuiltinClass(Toplevel::kErrorClassIndex)), nullptr);
    EXPECT_NE(dynamic_cast<ArrayClass*>(world.toplevel->getBuiltinClass(Toplevel::kArrayClassIndex)), nullptr);
    // The class initialisers are the trivial bodies the bootstrap runs.
    for (uint32_t i = 0; i < pool->classes().length(); ++i) {
        EXPECT_TRUE(isTrivialBody(pool->classes().get(i)->init())) << i;
    }
}

// A vector of a builtin vector type is named from the qualified name scripts see:
// "Vector.<__AS3__.vec::Vector.<int>>", not the library's "Vector$int"; the class table still finds
// the four by their library names.
TEST_F(BuiltinLibraryTest, AppliedVectorsOfBuiltinVectorsAreNamedAsScriptsSeeThem) {
    auto* manager = new TestExecutionManager(core());
    TestWorld world = boot(manager);
    ASSERT_NE(world.toplevel, nullptr);
    auto* vector = static_cast<VectorClass*>(world.toplevel->getBuiltinClass(Toplevel::kVectorClassIndex));
    const struct {
        uint32_t index;
        const char* name;
    } rows[] = {{12, "Vector.<__AS3__.vec::Vector.<int>>$"},
                {14, "Vector.<__AS3__.vec::Vector.<Number>>$"},
                {11, "Vector.<__AS3__.vec::Vector.<*>>$"}};
    for (const auto& r : rows) {
        ClassClosure* element = world.toplevel->getBuiltinClass(r.index);
        ASSERT_NE(element, nullptr) << r.index;
        EXPECT_EQ(text(vector->applyType(element)->traits()->name()), r.name);
    }
}

// Class objects and instances reach the end of every slot their types place: a native class's
// own slots sit after its C++ part (Array's sort options on its class object, for one).
TEST_F(BuiltinLibraryTest, EveryObjectReachesTheEndOfItsSlots) {
    auto* manager = new TestExecutionManager(core());
    TestWorld world = boot(manager);
    ASSERT_NE(world.toplevel, nullptr);
    uint32_t slotsSeen = 0;
    for (uint32_t i = 0; i < pool->classes().length(); ++i) {
        Traits* ctraits = pool->classes().get(i);
        for (Traits* t : {ctraits, ctraits->itraits()}) {
            if (t == nullptr || !t->isResolved()) continue;
            TraitsBindings* tb = t->getTraitsBindings();
            for (uint32_t k = 0; k < tb->slotCount(); ++k) {
                const TraitsBindings::SlotInfo& slot = tb->slot(k);
                if (!slot.placed()) continue;
                ++slotsSeen;
                EXPECT_GE(t->totalSize(), slot.offset() + 4) << text(t->name()) << " slot " << k;
                EXPECT_GE(slot.offset(), t->sizeofInstance()) << text(t->name()) << " slot " << k;
            }
        }
    }
    EXPECT_GE(slotsSeen, 5u);
    Multiname numeric = world.toplevel->publicName(core()->internConstantString("NUMERIC"));
    ClassClosure* array = world.toplevel->getBuiltinClass(Toplevel::kArrayClassIndex);
    EXPECT_EQ(world.toplevel->getProperty(array->toAtom(), &numeric, array->vtable()), ZvmCore::intToAtom(16));
}

// A native that is built is entered through its thunk; a body the bootstrap cannot run raises
// the internal error instead of answering.
TEST_F(BuiltinLibraryTest, NativesRunThroughTheirThunksAndOtherBodiesDoNotRun) {
    auto* manager = new TestExecutionManager(core());
    TestWorld world = boot(manager);
    ClassClosure* error = world.toplevel->getBuiltinClass(Toplevel::kErrorClassIndex);
    Atom args[3] = {error->toAtom(), core()->newStringLatin1("oops")->toAtom(), ZvmCore::intToAtom(2048)};
    Atom made = error->construct(2, args);
    Atom id = world.toplevel->getPublicProperty(made, core()->internConstantString("errorID"));
    EXPECT_EQ(id, ZvmCore::intToAtom(2048));
    EXPECT_EQ(manager->thunksEntered, 1);
    // Math's statics take the class object as their receiver.
    ClassClosure* math = world.toplevel->getBuiltinClass(16);
    Atom floorArgs[2] = {math->toAtom(), core()->doubleToAtom(-2.5)};
    Multiname floorName = world.toplevel->publicName(core()->internConstantString("floor"));
    Multiname randomName = world.toplevel->publicName(core()->internConstantString("random"));
    Atom floored = world.toplevel->callProperty(math->toAtom(), &floorName, 1, floorArgs, math->vtable());
    EXPECT_EQ(ZvmCore::atomToDouble(floored), -3.0);
    Atom randomArgs[1] = {math->toAtom()};
    double r =
        ZvmCore::atomToDouble(world.toplevel->callProperty(math->toAtom(), &randomName, 0, randomArgs, math->vtable()));
    EXPECT_TRUE(r >= 0 && r < 1) << r;
    EXPECT_EQ(manager->thunksEntered, 3);
    // Date constructs through its class object; Number's MIN_VALUE getter is bytecode, which the
    // bootstrap does not run.
    ErrorCodesScope codes;
    ClassClosure* date = world.toplevel->getBuiltinClass(zvmbuiltin::kDateClassId);
    Atom dateArgs[2] = {date->toAtom(), ZvmCore::intToAtom(0)};
    auto* made0 = dynamic_cast<DateObject*>(static_cast<ZvmObject*>(atomPtr(date->construct(1, dateArgs))));
    ASSERT_NE(made0, nullptr);
    EXPECT_EQ(made0->valueOf(), 0.0);
    ClassClosure* number = world.toplevel->getBuiltinClass(zvmbuiltin::kNumberClassId);
    Atom threw =
        thrown([&] { world.toplevel->getPublicProperty(number->toAtom(), core()->internConstantString("MIN_VALUE")); });
    EXPECT_EQ(threw, intToAtomFast(errorCode(Toplevel::kErrorClassIndex, kNotImplementedErrorId)));
}

}  // namespace

// ---- Byte arrays between worlds, over the library's ByteArray class.
TEST_F(BuiltinLibraryTest, ByteArraysCrossWorldsSharedOrCopied) {
    auto* manager = new TestExecutionManager(core());
    TestWorld world = boot(manager);
    WorkerHost& host = workerHostOf(world.toplevel);
    ClassClosure* cls = world.toplevel->getBuiltinClass(Toplevel::kByteArrayClassIndex);
    // Made by the class's instance routine: the bootstrap runs no constructor body.
    auto* sent = dynamic_cast<ByteArrayObject*>(ByteArrayClass::createInstanceProc(cls));
    ASSERT_NE(sent, nullptr);
    keep(sent);
    const uint8_t content[] = {1, 2, 3};
    sent->data().write(content, 3);
    ByteArrayData* found = host.asByteArray(sent->toAtom());
    ASSERT_EQ(found, &sent->data());
    EXPECT_EQ(host.asByteArray(world.toplevel->objectClass()->toAtom()), nullptr);
    // Not shareable: a copy of the bytes, a new object each time.
    const Atom copy = host.newByteArrayOver(found->channelBuffer(), false);
    auto* copied = dynamic_cast<ByteArrayObject*>(static_cast<ZvmObject*>(atomPtr(copy)));
    ASSERT_NE(copied, nullptr);
    keep(copied);
    EXPECT_NE(copied->data().buffer(), sent->data().buffer());
    EXPECT_EQ(copied->get_length(), 3u);
    EXPECT_FALSE(copied->get_shareable());
    copied->writeByte(9);
    EXPECT_EQ(sent->data().bytes()[0], 1);
    // Shareable: the very buffer, and one object for it however often it arrives.
    sent->set_shareable(true);
    const Atom shared = host.newByteArrayOver(found->channelBuffer(), true);
    auto* sharedArray = static_cast<ByteArrayObject*>(atomPtr(shared));
    keep(sharedArray);
    EXPECT_EQ(sharedArray->data().buffer(), sent->data().buffer());
    EXPECT_TRUE(sharedArray->get_shareable());
    EXPECT_EQ(host.newByteArrayOver(found->channelBuffer(), true), shared);
    sharedArray->setUintProperty(0, ZvmCore::intToAtom(7));
    EXPECT_EQ(sent->data().bytes()[0], 7);
}
