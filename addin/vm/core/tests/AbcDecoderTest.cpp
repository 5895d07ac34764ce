// The ABC decoder: every defect refused with its id and without defining anything, the encoding
// limits, the pools at their smallest, namespaces and their API versions, the positions the lazy
// readers get, and the names a file defines in its domain.
#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <set>
#include <string>
#include <vector>

#include "CoreFixture.h"
#include "ObjectFixture.h"
#include "vm/core/AbcDecoder.h"
#include "vm/core/AbcPool.h"
#include "vm/core/AbcScope.h"
#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/DomainManager.h"
#include "vm/core/EmbeddedHashTable.h"
#include "vm/core/FatalVmError.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Namespace.h"
#include "vm/core/NativeLibrary.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/testing/TestAbcLibrary.h"
#include "vm/core/testing/TestAbcTypeModel.h"
#include "vm/core/testing/TestToplevel.h"
#include "vm/opcodes/OpcodeTable.h"
#include "zsc/abc/AbcBuilder.h"
#include "zsc/abc/AbcDefects.h"

namespace {

std::jmp_buf g_jump;
int32_t g_error = 0;
AbcPool* g_pool = nullptr;
void jumpBack(int32_t id) {
    g_error = id;
    std::longjmp(g_jump, 1);
}

const std::vector<uint8_t> kReturn = {kOp_getlocal_0, kOp_pushscope, kOp_returnvoid};

// A loadable one-script file to add to: method 0 is the script initialiser.
struct File {
    AbcBuilder abc;
    uint32_t init;
    std::vector<AbcTrait> scriptTraits;
    // Scripts after the first.
    std::vector<AbcScript> moreScripts;
    File() { init = method(); }
    uint32_t method(uint8_t flags = 0) {
        uint32_t m = abc.method(AbcMethod{{}, 0, 0, flags, {}, {}});
        abc.body(AbcBody{m, {}, {}, {}, 0, kReturn, {}, {}});
        return m;
    }
    // A class under `nameIndex` (a multiname), defined by the script.
    uint32_t addClass(uint32_t nameIndex, uint32_t base = 0, uint8_t flags = 0, std::vector<AbcTrait> traits = {}) {
        AbcInstance instance;
        instance.name = nameIndex;
        instance.base = base;
        instance.flags = flags;
        instance.traits = std::move(traits);
        // An interface's initialiser has no body.
        instance.init = (flags & kInstanceInterface) != 0 ? abc.method({}) : method();
        uint32_t c = abc.addClass(instance, AbcClass{method(), {}});
        scriptTraits.push_back(AbcTrait::klass(nameIndex, c));
        return c;
    }
    uint32_t addClass(const char* name, uint32_t base = 0, uint8_t flags = 0, std::vector<AbcTrait> traits = {}) {
        return addClass(abc.publicName(name), base, flags, std::move(traits));
    }
    AbcTrait methodTrait(const char* name, uint8_t attributes = 0) {
        AbcTrait t = AbcTrait::method(abc.publicName(name), method());
        t.attributes = attributes;
        return t;
    }
    AbcFields fields() {
        AbcBuilder copy = abc;
        copy.script(AbcScript{init, scriptTraits});
        for (const AbcScript& s : moreScripts) copy.script(s);
        return copy.fields();
    }
    std::vector<uint8_t> bytes() { return fields().bytes(); }
};

// Refusals that come from resolving type names while the file is read.
std::vector<AbcDefect> typeNameDefects() {
    std::vector<AbcDefect> rows;
    {
        File f;
        f.addClass("C", f.abc.publicName("Nowhere"));
        rows.push_back({"base_not_found", kClassNotFoundError, false, "a base class no domain defines", f.bytes()});
    }
    {
        File f;
        uint32_t a = f.abc.ns(0x16, "a"), b = f.abc.ns(0x16, "b");
        f.addClass(f.abc.qname(a, "C"));
        f.addClass(f.abc.qname(b, "C"));
        uint32_t either = f.abc.multiname(AbcMultiname{kMnMultiname, 0, f.abc.string("C"), f.abc.nsSet({a, b}), 0, {}});
        f.addClass("D", either);
        rows.push_back({"base_ambiguous", kAmbiguousBindingError, false,
                        "a base named in two namespaces that both define it", f.bytes()});
    }
    {
        File f;
        f.addClass("C", f.abc.publicName("void"));
        rows.push_back({"base_void", kIllegalVoidTypeError, false, "a class extending void", f.bytes()});
    }
    {
        File f;
        f.addClass("C", f.abc.typeName(f.abc.publicName("Object"), f.abc.publicName("int")));
        rows.push_back(
            {"base_applied_object", kClassNotFoundError, false, "a base of Object applied to int", f.bytes()});
    }
    return rows;
}

// Refusals that come from building a type's bindings while the file is read.
std::vector<AbcDefect> bindingDefects() {
    std::vector<AbcDefect> rows;
    struct Recipe {
        const char* name;
        int32_t id;
        const char* what;
        std::vector<AbcTrait> (*base)(File&);
        std::vector<AbcTrait> (*sub)(File&);
    };
    const Recipe recipes[] = {
        {"override_unmarked", kIllegalOverrideError, "a method redefined in a subclass without override",
         [](File& f) { return std::vector<AbcTrait>{f.methodTrait("f")}; },
         [](File& f) { return std::vector<AbcTrait>{f.methodTrait("f")}; }},
        {"override_of_nothing", kIllegalOverrideError, "an override with nothing in the base to override",
         [](File&) { return std::vector<AbcTrait>{}; },
         [](File& f) { return std::vector<AbcTrait>{f.methodTrait("g", kTraitOverride)}; }},
    };
    for (const Recipe& r : recipes) {
        File f;
        f.addClass("C", 0, 0, r.base(f));
        f.addClass("D", f.abc.publicName("C"), 0, r.sub(f));
        rows.push_back({r.name, r.id, false, r.what, f.bytes()});
    }
    {
        File f;
        f.addClass("I", 0, kInstanceInterface, {AbcTrait::slot(f.abc.publicName("x"))});
        rows.push_back(
            {"slot_in_interface", kSlotInInterfaceError, false, "an interface declaring a variable", f.bytes()});
    }
    return rows;
}

// Files the decoder accepts, since it leaves default values and the slot and method layout to
// the readers: their types refuse them once resolved.
std::vector<AbcDefect> resolutionDefects() {
    std::vector<AbcDefect> rows;
    {
        File f;
        f.addClass("C", 0, 0, {f.methodTrait("f", kTraitFinal)});
        f.addClass("D", f.abc.publicName("C"), 0, {f.methodTrait("f", kTraitOverride)});
        rows.push_back({"override_of_final", kIllegalOverrideError, false, "an override of a final method", f.bytes()});
    }
    {
        File f;
        uint32_t text = f.abc.string("text");
        f.addClass("C", 0, 0,
                   {AbcTrait::slot(f.abc.publicName("x"), f.abc.publicName("int"), AbcValue{text, kValueUtf8})});
        rows.push_back({"slot_default_of_other_type", kIllegalDefaultValueError, false,
                        "a string as an int slot's value", f.bytes()});
    }
    {
        File f;
        uint32_t m = f.abc.method(AbcMethod{{f.abc.publicName("Boolean")}, 0, 0, 0, {f.abc.intConstant(3)}, {}});
        f.abc.body(AbcBody{m, {}, {}, {}, 0, kReturn, {}, {}});
        AbcTrait t = AbcTrait::method(f.abc.publicName("f"), m);
        f.addClass("C", 0, 0, {t});
        rows.push_back({"parameter_default_of_other_type", kIllegalDefaultValueError, false,
                        "an int as a Boolean parameter's default", f.bytes()});
    }
    return rows;
}

class AbcDecoderTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        if (recordingModel()) {
            m_model = std::make_unique<TestAbcTypeModel>(core());
        } else {
            m_model = std::make_unique<TraitsTypeModel>(core());
        }
        m_roots = std::make_unique<Roots>(gc());
        root = keep(Domain::newDomain(core(), nullptr));
        builtins = keep(loadTestBuiltins(core(), root));
        m_previous = setFatalVmErrorHandler(&jumpBack);
    }
    void TearDown() override {
        setFatalVmErrorHandler(m_previous);
        m_roots.reset();
        m_model.reset();
        CoreFixture::TearDown();
    }
    template <class T>
    T* keep(T* object) {
        m_roots->objects.push_back(object);
        return object;
    }
    // The recording stand-in instead of the VM's types, for a test about the loader alone.
    virtual bool recordingModel() const { return false; }
    Domain* child(Domain* parent = nullptr) {
        return keep(Domain::newDomain(core(), parent != nullptr ? parent : root));
    }

    // The error id (0 when accepted) and the pool of an accepted file.
    int32_t load(const std::vector<uint8_t>& bytes, Domain* domain, bool builtin = false, int32_t api = 0) {
        g_error = 0;
        g_pool = nullptr;
        if (setjmp(g_jump) == 0) {
            g_pool = AbcDecoder::decode(core(), AbcBuffer{bytes.data(), bytes.size()}, nullptr, domain,
                                        builtin ? &testNatives() : nullptr, api);
            keep(g_pool);
        }
        return g_error;
    }
    AbcPool* accept(const std::vector<uint8_t>& bytes, Domain* domain = nullptr, int32_t api = 0) {
        EXPECT_EQ(load(bytes, domain != nullptr ? domain : child(), false, api), 0);
        return g_pool;
    }
    Traits* named(Domain* domain, const char* name) {
        Namespace* ns = nullptr;
        return domain->namedTraits()->getByName(core()->internConstantString(name), &ns);
    }

    Domain* root = nullptr;
    AbcPool* builtins = nullptr;

private:
    struct Roots : zvm::GCRoot {
        explicit Roots(zvm::GC* gc) : zvm::GCRoot(gc, zvm::GCExactRoot{}) {}
        bool trace(zvm::GC* gc, size_t) override {
            for (void* o : objects) gc->markItem(o);
            return false;
        }
        std::vector<void*> objects;
    };
    std::unique_ptr<AbcTypeModel> m_model;
    std::unique_ptr<Roots> m_roots;
    FatalVmErrorHandler m_previous = nullptr;
};

TEST_F(AbcDecoderTest, EveryDefectIsRefusedWithItsIdAndDefinesNothing) {
    std::vector<AbcDefect> rows = abcDefects();
    for (AbcDefect& d : typeNameDefects()) rows.push_back(std::move(d));
    for (AbcDefect& d : bindingDefects()) rows.push_back(std::move(d));
    std::set<int> ids;
    for (const AbcDefect& d : rows) {
        SCOPED_TRACE(d.name);
        Domain* domain = child();
        EXPECT_EQ(load(d.bytes, domain, d.builtin), d.errorId) << d.what;
        EXPECT_EQ(domain->namedTraits()->size(), 0u);
        EXPECT_EQ(domain->namedScripts()->size(), 0u);
        ids.insert(d.errorId);
    }
    // Every refusal of the loader has its recipe.
    for (int id : {1107, 1042, 1032, 1033, 1080, 1079, 1027, 1045, 1060, 1059, 1071, 1103,
                   1110, 1111, 1043, 1067, 1121, 1122, 1008, 1014, 1022, 1053, 1057}) {
        EXPECT_EQ(ids.count(id), 1u) << id;
    }
}

// With a toplevel the same defects are script errors: VerifyError objects with the defect's id,
// caught by the loading code's handler, and the domain still defines nothing.
class AbcDecoderToplevelTest : public ObjectFixture {};

// Every defect is a VerifyError, except a type name two definitions answer to, which is a
// ReferenceError.
TEST_F(AbcDecoderToplevelTest, EveryDefectThrowsAVerifyErrorThroughTheToplevel) {
    std::vector<AbcDefect> rows = abcDefects();
    for (AbcDefect& d : typeNameDefects()) rows.push_back(std::move(d));
    for (AbcDefect& d : bindingDefects()) rows.push_back(std::move(d));
    for (const AbcDefect& d : rows) {
        SCOPED_TRACE(d.name);
        Domain* domain = keep(Domain::newDomain(core(), root));
        Thrown t = thrown([&] {
            AbcDecoder::decode(core(), AbcBuffer{d.bytes.data(), d.bytes.size()}, toplevel, domain,
                               d.builtin ? &testNatives() : nullptr, 0);
        });
        EXPECT_TRUE(t.threw) << d.what;
        EXPECT_EQ(t.className, d.errorId == kAmbiguousBindingError ? "ReferenceError" : "VerifyError") << d.what;
        EXPECT_EQ(t.id, d.errorId) << d.what;
        EXPECT_EQ(t.errorId, d.errorId) << d.what;
        EXPECT_EQ(domain->namedTraits()->size(), 0u);
        EXPECT_EQ(domain->namedScripts()->size(), 0u);
    }
}

TEST_F(AbcDecoderTest, DefaultsAndFinalMethodsAreRefusedWhenTheirTypesResolve) {
    for (const AbcDefect& d : resolutionDefects()) {
        SCOPED_TRACE(d.name);
        ASSERT_EQ(load(d.bytes, child()), 0) << d.what;
        AbcPool* p = g_pool;
        g_error = 0;
        if (setjmp(g_jump) == 0) {
            for (uint32_t c = 0; c < p->classes().length(); ++c)
                p->classes().get(c)->itraits()->resolveSignatures(nullptr);
        }
        EXPECT_EQ(g_error, d.errorId) << d.what;
    }
}

TEST_F(AbcDecoderTest, EveryRecipeLoadsOnceItsDefectIsGone) {
    // The recipes start from this file: it must load, or a row could pass for the wrong reason.
    accept(minimalAbc());
    File f;
    f.addClass("C");
    accept(f.bytes());
}

TEST_F(AbcDecoderTest, VersionsAndVariableLengthFields) {
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t error;
    };
    AbcFields minimal = File().fields();
    auto edited = [&](const char* path, std::vector<uint8_t> raw) {
        return AbcFields(minimal).setBytes(path, raw).bytes();
    };
    const Row rows[] = {
        {"46.16", AbcFields(minimal).set("major", 46).set("minor", 16).bytes(), 0},
        {"47.12", AbcFields(minimal).set("major", 47).set("minor", 12).bytes(), 0},
        {"47.16", AbcFields(minimal).set("major", 47).set("minor", 16).bytes(), kInvalidAbcVersionError},
        {"46.12", AbcFields(minimal).set("major", 46).set("minor", 12).bytes(), kInvalidAbcVersionError},
        // The fifth byte is taken whole: bits above the 32nd fall off, bits 30 and 31 make it too big.
        {"five bytes, upper bits lost", edited("int.count", {0x80, 0x80, 0x80, 0x80, 0x10}), 0},
        {"five bytes, bit 3 set", edited("int.count", {0x80, 0x80, 0x80, 0x80, 0x08}), kCorruptAbcError},
        {"five bytes of 2^30 - 1", edited("int.count", {0xFF, 0xFF, 0xFF, 0xFF, 0x03}), kCorruptAbcError},
        {"a u30 running off the end", {0x10, 0x00, 0x2E, 0x00, 0x80}, kCorruptAbcError},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(load(row.bytes, child()), row.error) << row.what;
    }
}

TEST_F(AbcDecoderTest, EveryPoolAtCountZeroAndOne) {
    const AbcFields minimal = File().fields();
    for (const char* pool : {"int", "uint", "double", "string", "namespace", "nsset", "multiname"}) {
        for (uint64_t count : {0, 1}) {
            SCOPED_TRACE(std::string(pool) + " " + std::to_string(count));
            AbcPool* p = accept(AbcFields(minimal).set(std::string(pool) + ".count", count).bytes());
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->ints().length(), 1u);
            EXPECT_EQ(p->ints().get(0), 0);
            EXPECT_EQ(p->uints().get(0), 0u);
            EXPECT_TRUE(std::isnan(ZvmCore::atomToDouble(p->doubles().get(0))));
            EXPECT_EQ(p->stringCount(), 1u);
            EXPECT_EQ(p->getString(0), core()->emptyString());
            EXPECT_EQ(p->namespaces().length(), 1u);
            EXPECT_EQ(p->namespaceSets().length(), 1u);
            EXPECT_EQ(p->multinameCount(), std::string(pool) == "multiname" ? count : 0u);
        }
    }
    // A catch-all handler without a variable name needs no name at all: index 0 is valid in a file
    // with no multinames.
    {
        File f;
        AbcBuilder& abc = f.abc;
        const uint32_t m = abc.method(AbcMethod{{}, 0, 0, 0, {}, {}});
        abc.body(AbcBody{m, {}, {}, {}, 0, kReturn, {AbcException{0, 1, 2, 0, 0}}, {}});
        AbcPool* p = accept(AbcFields(f.fields()).set("multiname.count", 0).bytes());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->multinameCount(), 0u);
    }
    // No methods, classes, scripts or bodies at all.
    AbcPool* empty = accept(AbcBuilder().bytes());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->methods().length(), 0u);
    EXPECT_EQ(empty->scripts().length(), 0u);
}

TEST_F(AbcDecoderTest, ConstantsKeepTheirValues) {
    File f;
    uint32_t i = f.abc.addInt(-5), u = f.abc.addUInt(0xFFFFFFFFu), d = f.abc.addDouble(-0.0);
    uint32_t s = f.abc.addString("h\xC3\xA9");
    AbcPool* p = accept(f.bytes());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ints().get(i), -5);
    EXPECT_EQ(p->uints().get(u), 0xFFFFFFFFu);
    double negativeZero = ZvmCore::atomToDouble(p->doubles().get(d));
    EXPECT_TRUE(negativeZero == 0 && std::signbit(negativeZero));
    String* text = p->getString(s);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(units(text), u"h\u00E9");
    EXPECT_EQ(p->getString(s), text);
}

TEST_F(AbcDecoderTest, NamespacesAndTheirApiVersions) {
    File f;
    uint32_t undefinedUri = f.abc.nsWithUriIndex(0x16, 0);
    uint32_t marked = f.abc.ns(0x16, "x\xEE\x8A\x99");  // "x" and the marker of API version 5
    uint32_t markedProtected = f.abc.ns(0x18, "x\xEE\x8A\x99");
    uint32_t private1 = f.abc.addNamespace(0x05, f.abc.string("p"));
    uint32_t private2 = f.abc.addNamespace(0x05, f.abc.string("p"));
    uint32_t public1 = f.abc.addNamespace(0x16, f.abc.string("q"));
    uint32_t public2 = f.abc.addNamespace(0x16, f.abc.string("q"));
    ASSERT_NE(core()->apiVersion(5), core()->apiVersion(2));  // both versioned rows
    AbcPool* p = accept(f.bytes(), nullptr, 2);
    ASSERT_NE(p, nullptr);
    auto uri = [&](uint32_t index) { return units(p->namespaces().get(index)->uri()); };
    EXPECT_EQ(uri(undefinedUri), u"undefined");
    EXPECT_EQ(uri(marked), u"x");
    EXPECT_EQ(p->namespaces().get(marked)->apiVersion(), core()->apiVersion(2));  // the pool's, not the marker's
    EXPECT_EQ(uri(markedProtected), u"x");
    EXPECT_EQ(p->namespaces().get(markedProtected)->apiVersion(), core()->apiVersion(5));
    EXPECT_NE(p->namespaces().get(private1), p->namespaces().get(private2));
    EXPECT_EQ(p->namespaces().get(public1), p->namespaces().get(public2));
}

TEST_F(AbcDecoderTest, BuiltinNamespacesKeepTheirMarkers) {
    // In a builtin library a marker gives the version; an unmarked public name of a versioned
    // URI ("" here) belongs to every version.
    File f;
    uint32_t marked = f.abc.ns(0x16, "\xEE\x8A\x99");
    uint32_t unmarked = f.abc.ns(0x16, "");
    uint32_t other = f.abc.ns(0x16, "unversioned.uri");
    // Versions that tell the three rules apart.
    ASSERT_NE(core()->apiVersion(5), core()->apiVersion(2));
    ASSERT_NE(core()->apiVersion(ZvmCore::kUnversioned), core()->apiVersion(0));
    ASSERT_EQ(load(f.bytes(), child(), true, 2), 0);
    EXPECT_EQ(g_pool->namespaces().get(marked)->apiVersion(), core()->apiVersion(5));
    EXPECT_EQ(g_pool->namespaces().get(unmarked)->apiVersion(), core()->apiVersion(ZvmCore::kUnversioned));
    EXPECT_EQ(g_pool->namespaces().get(other)->apiVersion(), core()->apiVersion(0));
    EXPECT_TRUE(g_pool->isBuiltin());
}

TEST_F(AbcDecoderTest, ParameterisedNamesNestAndResolve) {
    File f;
    uint32_t vector = f.abc.publicName("Vector");
    uint32_t ofInt = f.abc.typeName(vector, f.abc.publicName("int"));
    uint32_t ofVectors = f.abc.typeName(vector, ofInt);
    f.addClass("OfInt", ofInt);
    f.addClass("OfVectors", ofVectors);
    f.addClass("OfAny", f.abc.typeName(vector, 0));
    Domain* domain = child();
    ASSERT_NE(accept(f.bytes(), domain), nullptr);
    auto baseOf = [&](const char* name) { return named(domain, name)->base(); };
    EXPECT_EQ(baseOf("OfInt"), core()->builtinType(AbcDecoder::typeSlot(kBuiltinVectorInt)));
    EXPECT_EQ(baseOf("OfAny"), core()->builtinType(AbcDecoder::typeSlot(kBuiltinVectorObject)));
    // Vector.<Vector.<int>>: the parameter resolved first, then applied.
    Traits* nested = baseOf("OfVectors");
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->base(), core()->builtinType(AbcDecoder::typeSlot(kBuiltinVectorObject)));
}

// Each level of a chain is an applied type of its own, named by its whole parameter: the VM's
// types would spend the time naming them, so the chain runs on records that keep no name.
class AbcDecoderChainTest : public AbcDecoderTest {
protected:
    bool recordingModel() const override { return true; }
};

TEST_F(AbcDecoderChainTest, ADeepParameterChainResolvesWithoutDeepRecursion) {
    // Deep enough to overflow the stack if each level were a call of its own.
    File f;
    uint32_t vector = f.abc.publicName("Vector");
    uint32_t t = f.abc.typeName(vector, f.abc.publicName("int"));
    for (int depth = 0; depth < 50000; ++depth) t = f.abc.typeName(vector, t);
    f.addClass("Deep", t);
    Domain* domain = child();
    ASSERT_NE(accept(f.bytes(), domain), nullptr);
    EXPECT_NE(TestTraits::of(named(domain, "Deep"))->base, nullptr);
}

TEST_F(AbcDecoderTest, PositionsMatchTheWriter) {
    File f;
    uint32_t name = f.abc.publicName("x");
    uint32_t withActivation = f.method(0x02);
    f.abc.metadata(AbcMetadata{f.abc.string("Meta"), {}});
    f.scriptTraits.push_back(AbcTrait::method(name, withActivation));
    AbcFields fields = f.fields();
    AbcPool* p = accept(fields.bytes());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->multinameOffsets().get(name), fields.offsetOf("multiname[" + std::to_string(name) + "].kind"));
    EXPECT_EQ(p->metadataOffsets().get(0), fields.offsetOf("metadata[0].name"));
    for (uint32_t m = 0; m < p->methods().length(); ++m) {
        MethodInfo* r = p->methods().get(m);
        EXPECT_EQ(r->recordPos() - p->abcStart(), fields.offsetOf("method[" + std::to_string(m) + "].params"));
        EXPECT_EQ(r->bodyPos() - p->abcStart(), fields.offsetOf("body[" + std::to_string(m) + "].maxstack"));
    }
    // The activation flag makes an activation type even without traits.
    EXPECT_NE(p->methods().get(withActivation)->activationTraits(), nullptr);
    EXPECT_EQ(p->methods().get(f.init)->activationTraits(), nullptr);
    EXPECT_EQ(units(p->getMethodInfoName(withActivation)), u"x");
}

TEST_F(AbcDecoderTest, TraitMetadataMarksItsMethod) {
    struct Row {
        const char* policy;  // the OSR value, or null for NeedsDxns
        uint32_t threshold;
    };
    // The marks are the loader's hand-off, which the recording model keeps.
    TestAbcTypeModel model(core());
    for (const Row& row : {Row{nullptr, 0}, Row{"500", 500}, Row{"0", 0}}) {
        File f;
        uint32_t md = row.policy == nullptr
                          ? f.abc.metadata(AbcMetadata{f.abc.string("NeedsDxns"), {}})
                          : f.abc.metadata(AbcMetadata{f.abc.string("ExecPolicy"),
                                                       {{f.abc.string("OSR"), f.abc.string(row.policy)}}});
        uint32_t m = f.method();
        AbcTrait t = AbcTrait::method(f.abc.publicName("f"), m, kTraitGetter);
        t.metadata = {md};
        t.attributes = kTraitOverride;
        f.scriptTraits.push_back(t);
        AbcPool* p = accept(f.bytes());
        ASSERT_NE(p, nullptr);
        const TestMethodRecord& r = model.record(p->methods().get(m));
        EXPECT_EQ((r.marks & AbcTypeModel::kNeedsDxns) != 0, row.policy == nullptr);
        EXPECT_EQ(r.osrThreshold, row.threshold);
        // Script traits are final; the getter and override marks come from the trait.
        EXPECT_EQ(r.marks & ~AbcTypeModel::kNeedsDxns,
                  uint32_t{AbcTypeModel::kGetter | AbcTypeModel::kFinal | AbcTypeModel::kOverride});
    }
}

TEST_F(AbcDecoderTest, ARefusedFileLeavesItsDomainAsItWas) {
    // Class C is read and named before the second body refuses the file.
    File bad;
    bad.addClass("C");
    bad.abc.body(AbcBody{bad.init, {}, {}, {}, 0, kReturn, {}, {}});
    Domain* domain = child();
    EXPECT_EQ(load(bad.bytes(), domain), kSecondBodyError);
    EXPECT_EQ(named(domain, "C"), nullptr);
    // A file that needs C still finds none, and one that defines it is accepted.
    File user;
    user.addClass("D", user.abc.publicName("C"));
    EXPECT_EQ(load(user.bytes(), domain), kClassNotFoundError);
    File good;
    good.addClass("C");
    AbcPool* p = accept(good.bytes(), domain);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(named(domain, "C"), p->classes().get(0)->itraits());
    EXPECT_EQ(load(user.bytes(), domain), 0);
}

TEST_F(AbcDecoderTest, NativeLayoutsAndTheNearestLargerBase) {
    // Class 0 has a native layout; class 1 extends it and takes its instance size; class 2 has a
    // descriptor without sizes and keeps the defaults.
    static const char marker = 0;
    static const void* methods[64];
    for (const void*& entry : methods) entry = &marker;
    static const NativeClassDescriptor classes[] = {
        {nullptr, 0, 64, 56, 80, 40, 1, {3, 4}},
        {nullptr, 2, 0, 0, 0, 0, 0, {0, 0}},
        {},
    };
    const NativeLibrary natives{methods, 64, classes};
    File f;
    uint32_t c = f.addClass("N");
    uint32_t d = f.addClass("D", f.abc.publicName("N"));
    uint32_t e = f.addClass("E");
    std::vector<uint8_t> bytes = f.bytes();
    g_error = 0;
    AbcPool* p = nullptr;
    if (setjmp(g_jump) == 0)
        p = keep(AbcDecoder::decode(core(), AbcBuffer{bytes.data(), bytes.size()}, nullptr, child(), &natives, 0));
    ASSERT_EQ(g_error, 0);
    auto instanceOf = [&](uint32_t k) { return p->classes().get(k)->itraits(); };
    Traits* classN = p->classes().get(c);
    EXPECT_EQ(classN->sizeofInstance(), 64);
    EXPECT_EQ(classN->offsetofSlots(), 56);
    EXPECT_EQ(instanceOf(c)->sizeofInstance(), 80);
    EXPECT_EQ(instanceOf(c)->offsetofSlots(), 40);
    EXPECT_EQ(instanceOf(d)->sizeofInstance(), 80);
    EXPECT_EQ(instanceOf(d)->offsetofSlots(), 0);
    EXPECT_EQ(instanceOf(e)->sizeofInstance(), AbcDecoder::kDefaultInstanceSize);
    EXPECT_EQ(p->classes().get(e)->sizeofInstance(), AbcDecoder::kDefaultClassSize);

    // The descriptor handed to the model: the same classes without the subclass, recorded.
    TestAbcTypeModel model(core());
    File plain;
    plain.addClass("N");
    plain.addClass("M");
    plain.addClass("E");
    bytes = plain.bytes();
    if (setjmp(g_jump) == 0)
        p = keep(AbcDecoder::decode(core(), AbcBuffer{bytes.data(), bytes.size()}, nullptr, child(), &natives, 0));
    ASSERT_EQ(g_error, 0);
    EXPECT_EQ(TestTraits::of(p->classes().get(0))->native, &classes[0]);
    EXPECT_EQ(TestTraits::of(p->classes().get(2))->native, nullptr);
    EXPECT_EQ(TestTraits::of(p->classes().get(2))->instanceSize, AbcDecoder::kDefaultClassSize);
}

TEST_F(AbcDecoderTest, TheFirstDefinitionOfANameWins) {
    // Within a file the first script's definition of a name is kept, and within a domain the
    // first file's. (One script naming a class twice is a conflict its bindings refuse.)
    File first;
    first.addClass("C");
    uint32_t again = first.addClass("C");
    first.scriptTraits.pop_back();
    first.moreScripts.push_back(AbcScript{first.method(), {AbcTrait::klass(first.abc.publicName("C"), again)}});
    first.scriptTraits.push_back(AbcTrait::slot(first.abc.publicName("x")));
    first.scriptTraits.push_back(AbcTrait::method(first.abc.publicName("f"), first.method()));
    Domain* domain = child();
    AbcPool* one = accept(first.bytes(), domain);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(named(domain, "C"), one->classes().get(0)->itraits());
    // Script-level names lead to the script that defines them.
    Namespace* ns = nullptr;
    EXPECT_EQ(domain->namedScripts()->getByName(core()->internConstantString("x"), &ns), one->scripts().get(0));
    EXPECT_EQ(domain->namedScripts()->getByName(core()->internConstantString("f"), &ns), one->scripts().get(0));
    File second;
    second.addClass("C");
    second.scriptTraits.push_back(AbcTrait::slot(second.abc.publicName("x")));
    AbcPool* two = accept(second.bytes(), domain);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(named(domain, "C"), one->classes().get(0)->itraits());
    EXPECT_EQ(domain->namedScripts()->getByName(core()->internConstantString("x"), &ns), one->scripts().get(0));
}

TEST_F(AbcDecoderTest, OneFileInTwoSiblingDomainsResolvesApart) {
    File f;
    f.addClass("C");
    std::vector<uint8_t> bytes = f.bytes();
    Domain* left = child();
    Domain* right = child();
    AbcPool* inLeft = accept(bytes, left);
    AbcPool* inRight = accept(bytes, right);
    ASSERT_NE(inLeft, nullptr);
    ASSERT_NE(inRight, nullptr);
    Traits* leftC = named(left, "C");
    Traits* rightC = named(right, "C");
    ASSERT_NE(leftC, nullptr);
    ASSERT_NE(rightC, nullptr);
    EXPECT_NE(leftC, rightC);
    EXPECT_EQ(named(root, "C"), nullptr);
    // A subclass in a child of each finds its own side's C.
    File sub;
    sub.addClass("D", sub.abc.publicName("C"));
    Domain* leftChild = child(left);
    AbcPool* d = accept(sub.bytes(), leftChild);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(named(leftChild, "D")->base(), leftC);
    // The root's definitions win over a file's own: a second Object is not the engine's.
    File shadow;
    shadow.addClass("Object");
    Domain* shadowed = child();
    accept(shadow.bytes(), shadowed);
    EXPECT_EQ(named(shadowed, "Object"), nullptr);
    EXPECT_EQ(named(root, "Object"), core()->builtinType(AbcDecoder::typeSlot(kBuiltinObject)));
}

TEST_F(AbcDecoderTest, TypesGetTheirLayoutAndInitialisers) {
    File f;
    uint32_t c = f.addClass("C", 0, kInstanceSealed);
    AbcInstance interface;
    interface.name = f.abc.publicName("I");
    interface.flags = kInstanceInterface;
    interface.init = f.abc.method({});  // an interface's initialiser has no body
    uint32_t i = f.abc.addClass(interface, AbcClass{f.method(), {}});
    AbcPool* p = accept(f.bytes());
    ASSERT_NE(p, nullptr);
    Traits* classC = p->classes().get(c);
    Traits* instanceC = classC->itraits();
    EXPECT_EQ(units(classC->name()), u"C$");
    EXPECT_EQ(classC->base(), core()->builtinType(AbcDecoder::typeSlot(kBuiltinClass)));
    EXPECT_EQ(classC->sizeofInstance(), AbcDecoder::kDefaultClassSize);
    EXPECT_TRUE(classC->isFinal() && classC->isDynamic());
    EXPECT_FALSE(instanceC->isDynamic());  // sealed
    EXPECT_EQ(instanceC->base(), nullptr);
    EXPECT_EQ(instanceC->sizeofInstance(), AbcDecoder::kDefaultInstanceSize);
    EXPECT_EQ(instanceC->init()->declaringTraits(), instanceC);
    EXPECT_EQ(classC->init()->declaringTraits(), classC);
    EXPECT_TRUE(p->classes().get(i)->itraits()->isInterface());
    // Bindings were built while loading and are rebuilt from the bytes on demand.
    EXPECT_NE(instanceC->getTraitsBindings(), nullptr);
}

// ---- Scripts across domains: the global definitions of accepted files.

class AbcDecoderScriptsTest : public AbcDecoderTest {
protected:
    // A file whose script defines the public variable name.
    std::vector<uint8_t> defining(const char* name) {
        File f;
        f.scriptTraits.push_back(AbcTrait::slot(f.abc.publicName(name)));
        return f.bytes();
    }
    // The name as the domain's table keys it.
    Multiname keyed(Domain* domain, const char* text) {
        String* name = core()->internConstantString(text);
        Namespace* ns = nullptr;
        for (uint32_t i = 0; i < domain->baseCount() && ns == nullptr; ++i)
            domain->base(i)->namedScripts()->getByName(name, &ns);
        EXPECT_NE(ns, nullptr) << text;
        return Multiname(ns, name);
    }
    MethodBinding* binding(MethodInfo* script) {
        return keep(newTestBinding(core(), script, nullptr, nullptr, nullptr));
    }
    DomainEnv* env(Domain* domain, DomainEnv* base) { return keep(DomainEnv::newDomainEnv(core(), domain, base)); }
    DomainManager names{nullptr};
    void SetUp() override {
        AbcDecoderTest::SetUp();
        names = DomainManager(core());
    }
};

TEST_F(AbcDecoderScriptsTest, AncestorsWinSiblingsKeepTheirOwnAndHitsAreCached) {
    // The root's builtin library defines Object; a file below that defines it again changes nothing.
    Domain* below = child();
    AbcPool* shadow = accept(defining("Object"), below);
    ASSERT_NE(shadow, nullptr);
    Multiname object = keyed(below, "Object");
    EXPECT_EQ(names.findScriptInDomain(below, object, nullptr), builtins->scripts().get(0));
    EXPECT_EQ(names.findScriptInPool(shadow, object), builtins->scripts().get(0));
    EXPECT_EQ(below->namedScripts()->size(), 0u);

    // One file in two siblings: each finds its own script, the parent none.
    std::vector<uint8_t> bytes = defining("g");
    Domain* left = child();
    Domain* right = child();
    AbcPool* inLeft = accept(bytes, left);
    AbcPool* inRight = accept(bytes, right);
    ASSERT_TRUE(inLeft != nullptr && inRight != nullptr);
    Multiname g = keyed(left, "g");
    EXPECT_EQ(names.findScriptInDomain(left, g, nullptr), inLeft->scripts().get(0));
    EXPECT_EQ(names.findScriptInDomain(right, g, nullptr), inRight->scripts().get(0));
    EXPECT_EQ(names.findScriptInDomain(root, g, nullptr), nullptr);

    // From a grandchild: found in the ancestor's table, cached in the grandchild and the pool.
    Domain* grandchild = child(left);
    AbcPool* user = accept(File().bytes(), grandchild);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(names.findScriptInPool(user, g), inLeft->scripts().get(0));
    EXPECT_EQ(grandchild->scriptsCache()->get(g.name(), g.getNamespace(0)), inLeft->scripts().get(0));
    EXPECT_EQ(user->cachedScripts()->get(g.name(), g.getNamespace(0)), inLeft->scripts().get(0));
}

TEST_F(AbcDecoderScriptsTest, PrivateDefinitionsStayWithTheirPool) {
    File f;
    uint32_t hidden = f.abc.ns(kNsPrivate, "p");
    f.scriptTraits.push_back(AbcTrait::slot(f.abc.qname(hidden, "h")));
    Domain* domain = child();
    AbcPool* p = accept(f.bytes(), domain);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(domain->namedScripts()->size(), 0u);
    Multiname h(p->namespaces().get(hidden), core()->internConstantString("h"));
    EXPECT_EQ(names.findScriptInDomain(domain, h, nullptr), nullptr);
    EXPECT_EQ(names.findScriptInPool(p, h), p->scripts().get(0));
    // Another file of the domain does not see it.
    AbcPool* other = accept(File().bytes(), domain);
    EXPECT_EQ(names.findScriptInPool(other, h), nullptr);
}

TEST_F(AbcDecoderScriptsTest, EnvironmentsAreFoundThroughTheChainAndCachedBelow) {
    DomainEnv* rootEnv = env(root, nullptr);
    Domain* domain = child();
    DomainEnv* childEnv = env(domain, rootEnv);
    AbcPool* user = accept(File().bytes(), domain);
    ASSERT_NE(user, nullptr);
    ExecContext rootContext;
    rootContext.domainEnv = rootEnv;
    ExecContext childContext;
    childContext.domainEnv = childEnv;
    AbcScope* rootScope = keep(AbcScope::create(builtins, &rootContext));
    AbcScope* childScope = keep(AbcScope::create(user, &childContext));

    // Only an environment of a script that defines names is recorded.
    MethodBinding* objectEnv = binding(builtins->scripts().get(0));
    MethodBinding* unnamed = binding(builtins->methods().get(1));
    names.registerScriptEnvs(rootScope, {objectEnv, unnamed});
    EXPECT_EQ(rootEnv->scriptEnvs()->table().size(), 1u);
    // A second registration keeps the first.
    names.registerScriptEnvs(rootScope, {binding(builtins->scripts().get(0))});

    Multiname object = keyed(domain, "Object");
    EXPECT_EQ(names.findScriptEnv(rootEnv, object), objectEnv);
    EXPECT_EQ(childEnv->scriptEnvs()->table().size(), 0u);
    EXPECT_EQ(names.findScriptEnv(childEnv, object), objectEnv);
    EXPECT_EQ(childEnv->scriptEnvs()->table().size(), 1u);  // cached below
    EXPECT_EQ(names.findScriptEnvInScope(childScope, object), objectEnv);
    Multiname missing(object.getNamespace(0), core()->internConstantString("missing"));
    EXPECT_EQ(names.findScriptEnv(childEnv, missing), nullptr);
    EXPECT_EQ(names.findScriptEnvInScope(childScope, missing), nullptr);
}

TEST_F(AbcDecoderScriptsTest, TwoOwnDefinitionsThroughOneSetAreAmbiguous) {
    File f;
    uint32_t a = f.abc.ns(kNsPrivate, "a");
    uint32_t b = f.abc.ns(kNsPrivate, "b");
    f.scriptTraits.push_back(AbcTrait::slot(f.abc.qname(a, "g")));
    // Two scripts: one script's two entries would name the same definition.
    f.moreScripts.push_back(AbcScript{f.method(), {AbcTrait::slot(f.abc.qname(b, "g"))}});
    uint32_t either = f.abc.multiname(AbcMultiname{kMnMultiname, 0, f.abc.string("g"), f.abc.nsSet({a, b}), 0, {}});
    uint32_t onlyA = f.abc.multiname(AbcMultiname{kMnMultiname, 0, f.abc.string("g"), f.abc.nsSet({a}), 0, {}});
    Domain* domain = child();
    DomainEnv* domainEnv = env(domain, nullptr);
    AbcPool* p = accept(f.bytes(), domain);
    ASSERT_NE(p, nullptr);
    ExecContext context;
    context.domainEnv = domainEnv;
    AbcScope* scope = keep(AbcScope::create(p, &context));
    MethodBinding* scriptEnv = binding(p->scripts().get(0));
    names.registerScriptEnvs(scope, {scriptEnv});

    Multiname both;
    p->parseMultiname(p->multinameOffsets().get(either), both);
    Multiname one;
    p->parseMultiname(p->multinameOffsets().get(onlyA), one);
    EXPECT_TRUE(DomainManager::isAmbiguous(names.findScriptInPool(p, both)));
    EXPECT_TRUE(DomainManager::isAmbiguous(names.findScriptEnvInScope(scope, both)));
    // Still ambiguous the second time: an ambiguity is never cached as an answer.
    EXPECT_TRUE(DomainManager::isAmbiguous(names.findScriptEnvInScope(scope, both)));
    EXPECT_EQ(names.findScriptEnvInScope(scope, one), scriptEnv);
}

}  // namespace
