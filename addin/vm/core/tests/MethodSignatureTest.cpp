// Method records and signatures: types and defaults of parameters, function closures with
// untyped parameters, body limits refused, simple bodies, boxing of native arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TypeFixture.h"
#include "vm/core/ScopeChain.h"

namespace {

class MethodSignatureTest : public TypeFixture {
protected:
    // A file with one method per record given, each with a body of the given code.
    LoadedFile withMethods(AbcBuilder& b, const std::vector<AbcMethod>& methods,
                           const std::vector<std::vector<uint8_t>>& codes = {}) {
        for (size_t i = 0; i < methods.size(); ++i) {
            uint32_t m = b.method(methods[i]);
            AbcBody body;
            body.method = m;
            body.code = i < codes.size() ? codes[i] : std::vector<uint8_t>{0x47};
            b.body(body);
        }
        return load(b);
    }
    static AbcMethod params(std::vector<uint32_t> types, uint32_t returnType = 0) {
        AbcMethod m;
        m.params = std::move(types);
        m.returnType = returnType;
        return m;
    }
};

TEST_F(MethodSignatureTest, TypesAndDefaultsComeFromTheRecord) {
    AbcBuilder b;
    AbcMethod m =
        params({b.publicName("int"), b.publicName("String"), b.publicName("Number")}, b.publicName("Boolean"));
    m.optional = {b.stringConstant("dflt"), b.doubleConstant(2.5)};
    LoadedFile f = withMethods(b, {m});
    MethodInfo* info = f.pool->methods().get(0);
    info->resolveSignature(nullptr);
    MethodSignature* s = info->getMethodSignature();
    EXPECT_EQ(s->paramCount(), 3);
    EXPECT_EQ(s->optionalCount(), 2);
    EXPECT_EQ(s->requiredParamCount(), 1);
    EXPECT_EQ(s->returnTraits(), builtinType(kBuiltinBoolean));
    EXPECT_EQ(s->paramTraits(0), m_object);
    EXPECT_EQ(s->paramTraits(1), builtinType(kBuiltinInt));
    EXPECT_EQ(s->paramTraits(3), builtinType(kBuiltinNumber));
    EXPECT_EQ(atomKind(s->getDefaultValue(0)), kStringType);
    EXPECT_EQ(ZvmCore::atomToDouble(s->getDefaultValue(1)), 2.5);
    EXPECT_EQ(s->restOffset(), 8 * 4);
    EXPECT_EQ(s->frameSize(), s->localCount() + s->maxScope() + s->maxStack());
    EXPECT_EQ(*s->codeStart(), 0x47);
    EXPECT_EQ(info->codeLength(), 1u);
    EXPECT_EQ(s->codeLength(), info->codeLength());
    EXPECT_EQ(info->flags() & MethodInfo::kAllParamsUntyped, 0u);
}

TEST_F(MethodSignatureTest, FunctionClosuresMakeUntypedParametersOptional) {
    AbcBuilder b;
    struct Case {
        const char* what;
        AbcMethod record;
        int32_t optional;
        bool extraArgs;
    };
    std::vector<Case> cases = {
        {"three untyped", params({0, 0, 0}), 3, true},
        {"three untyped, typed return", params({0, 0, 0}, b.publicName("int")), 0, false},
        {"no parameters", params({}), 0, true},
        {"one typed", params({b.publicName("int")}), 0, false},
    };
    std::vector<AbcMethod> records;
    for (const Case& c : cases) records.push_back(c.record);
    LoadedFile f = withMethods(b, records);
    ScopeTypeChain* scope = ScopeTypeChain::create(gc(), m_object, nullptr, nullptr, 0, nullptr, nullptr);
    for (size_t i = 0; i < cases.size(); ++i) {
        MethodInfo* info = f.pool->methods().get(static_cast<uint32_t>(i));
        info->makeUntypedFunctionSignature(nullptr, scope);
        MethodSignature* s = info->getMethodSignature();
        EXPECT_EQ(s->optionalCount(), cases[i].optional) << cases[i].what;
        EXPECT_EQ(s->allowExtraArgs(), cases[i].extraArgs) << cases[i].what;
        for (int32_t k = 0; k < s->optionalCount(); ++k) EXPECT_EQ(s->getDefaultValue(k), kUndefinedAtom);
        EXPECT_EQ(info->declaringScope(), scope);
        EXPECT_EQ(info->declaringTraits(), m_object);
    }
    // The flags stay: a signature rebuilt after a collection has the same optional parameters.
    core()->flushCaches();
    gc()->collect(false);
    EXPECT_EQ(f.pool->methods().get(0)->getMethodSignature()->optionalCount(), 3);
    EXPECT_NE(f.pool->methods().get(2)->flags() & MethodInfo::kAllParamsUntyped, 0u);
}

TEST_F(MethodSignatureTest, ClosureOfAClassMethodAndBadScopeDepthsAreRefused) {
    AbcBuilder b;
    uint32_t methodIndex = b.method({});
    addClass(b, {"A", "Object", {}, {AbcTrait::method(b.publicName("f"), methodIndex)}});
    AbcBody bad;
    bad.method = b.method({});
    bad.initScopeDepth = 3;
    bad.maxScopeDepth = 1;
    bad.code = {0x47};
    b.body(bad);
    LoadedFile f = load(b);
    f.instances[0]->resolveSignatures(nullptr);
    MethodInfo* bound = f.pool->methods().get(methodIndex);
    EXPECT_FALSE(bound->setDeclaringTraits(m_object));
    EXPECT_EQ(bound->declaringTraits(), f.instances[0]);
    EXPECT_EQ(fatalIdOf([&] { bound->makeUntypedFunctionSignature(nullptr, nullptr); }), kCorruptAbcError);
    EXPECT_EQ(fatalIdOf([&] { f.pool->methods().get(bad.method)->resolveSignature(nullptr); }), kCorruptAbcError);
}

TEST_F(MethodSignatureTest, SimpleBodiesUseOnlyLocalStackAndReturnInstructions) {
    AbcBuilder b;
    AbcMethod needsArguments;
    needsArguments.flags = kMethodNeedArguments;
    struct Case {
        const char* what;
        AbcMethod record;
        std::vector<uint8_t> code;
        bool simple;
    };
    std::vector<Case> cases = {
        {"getlocal_0, pushscope, returnvoid", {}, {0xD0, 0x30, 0x47}, true},
        {"pushbyte, returnvalue", {}, {0x24, 0x05, 0x48}, false},
        {"pushbyte, pop, returnvoid", {}, {0x24, 0x05, 0x29, 0x47}, true},
        {"a property call", {}, {0xD0, 0x46, 0x01, 0x00, 0x47}, false},
        {"needs arguments", needsArguments, {0x47}, false},
        {"empty code", {}, {}, true},
    };
    std::vector<AbcMethod> records;
    std::vector<std::vector<uint8_t>> codes;
    for (const Case& c : cases) {
        records.push_back(c.record);
        codes.push_back(c.code);
    }
    LoadedFile f = withMethods(b, records, codes);
    for (size_t i = 0; i < cases.size(); ++i) {
        MethodInfo* info = f.pool->methods().get(static_cast<uint32_t>(i));
        EXPECT_EQ(info->isSimpleBody(), cases[i].simple) << cases[i].what;
        EXPECT_EQ(info->isSimpleBody(), cases[i].simple) << cases[i].what << " (cached)";
    }
}

TEST_F(MethodSignatureTest, NativeArgumentsAreBoxedByParameterType) {
    AbcBuilder b;
    LoadedFile f = withMethods(
        b, {params({b.publicName("Boolean"), b.publicName("int"), b.publicName("uint"), b.publicName("Number"), 0})});
    MethodInfo* info = f.pool->methods().get(0);
    double half = 0.5;
    uint64_t halfBits;
    std::memcpy(&halfBits, &half, sizeof halfBits);
    Atom receiver = kNullAtom;
    std::vector<uint64_t> words = {receiver, 2, 0xFFFFFFFFu, 0xFFFFFFFFu, halfBits, kTrueAtom, ZvmCore::intToAtom(3)};
    std::vector<Atom> out(words.size());
    info->boxArguments(core(), static_cast<int32_t>(words.size() - 1), words.data(), out.data());
    EXPECT_EQ(out[0], receiver);
    EXPECT_EQ(out[1], kTrueAtom) << "a Boolean holding 2";
    EXPECT_EQ(out[2], ZvmCore::intToAtom(-1));
    EXPECT_EQ(out[3], ZvmCore::uintToAtom(0xFFFFFFFFu));
    EXPECT_EQ(ZvmCore::atomToDouble(out[4]), 0.5);
    EXPECT_EQ(out[5], kTrueAtom) << "untyped: already an atom";
    EXPECT_EQ(out[6], ZvmCore::intToAtom(3)) << "past the parameters: an atom";
}

}  // namespace
