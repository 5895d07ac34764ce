// The builtin library bound to its natives by a NativeInitializer: rows land at their ids, the
// loader sizes class objects and instances from the class rows, and the engine's builtin types
// are those the library defines, with the null and void types made beside them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CoreFixture.h"
#include "vm/core/AbcPool.h"
#include "vm/core/BuiltinTraits.h"
#include "vm/core/BuiltinType.h"
#include "vm/core/Domain.h"
#include "vm/core/NativeInitializer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsTypeModel.h"
#include "vm/core/testing/TestAbcLibrary.h"
#include "vm/core/testing/TestRoots.h"

namespace {

ThunkAtom anyThunk(ZvmCore*, uint32_t, const ThunkAtom*) { return 0; }

class NativeInitializerTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        m_model = std::make_unique<TraitsTypeModel>(core());
        m_roots = std::make_unique<TestRoots>(gc());
        m_roots->objects.push_back(domain = Domain::newDomain(core(), nullptr));
    }
    void TearDown() override {
        m_roots.reset();
        m_model.reset();
        CoreFixture::TearDown();
    }
    AbcPool* parse(NativeInitializer& natives) {
        AbcPool* pool = natives.parseBuiltinAbc(domain);
        m_roots->objects.push_back(pool);
        return pool;
    }
    std::string text(const String* s) {
        std::string out;
        for (int32_t i = 0; s != nullptr && i < s->length(); ++i) out.push_back(static_cast<char>(s->charAt(i)));
        return out;
    }

    Domain* domain = nullptr;
    const std::vector<uint8_t> abc = testBuiltinAbc();

private:
    std::unique_ptr<TraitsTypeModel> m_model;
    std::unique_ptr<TestRoots> m_roots;
};

TEST_F(NativeInitializerTest, RowsLandAtTheirIdsAndEveryOtherEntryStaysEmpty) {
    NativeInitializer natives(core(), nullptr, abc.data(), abc.size(), 8, 50);
    const NativeMethodEntry methods[] = {{&anyThunk, &anyThunk, 5}, {&anyThunk, nullptr, 0}, {}};
    natives.fillInMethods(methods);
    natives.fillInClasses(testBuiltinClasses());
    EXPECT_EQ(natives.method(5), &methods[0]);
    EXPECT_EQ(natives.method(0), &methods[1]);
    EXPECT_EQ(natives.library().nativeMethod(5), &methods[0]);
    for (uint32_t id : {1u, 4u, 7u, 8u, 1000u}) EXPECT_EQ(natives.library().nativeMethod(id), nullptr) << id;
    ASSERT_NE(natives.nativeClass(Toplevel::kArrayClassIndex), nullptr);
    EXPECT_EQ(natives.library().nativeClass(Toplevel::kArrayClassIndex)->classIndex,
              static_cast<int32_t>(Toplevel::kArrayClassIndex));
    // Namespace (3) has no row; 50 is past the table.
    EXPECT_EQ(natives.library().nativeClass(3), nullptr);
    EXPECT_EQ(natives.library().nativeClass(50), nullptr);
}

TEST_F(NativeInitializerTest, ARowOutsideItsTableOrACountTooLargeStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const NativeMethodEntry method[] = {{&anyThunk, &anyThunk, 8}, {}};
    NativeClassDescriptor klass[2];
    klass[0].classIndex = 3;
    EXPECT_DEATH(
        {
            NativeInitializer natives(core(), nullptr, abc.data(), abc.size(), 8, 3);
            natives.fillInMethods(method);
        },
        "native method record 8 outside a table of 8");
    EXPECT_DEATH(
        {
            NativeInitializer natives(core(), nullptr, abc.data(), abc.size(), 8, 3);
            natives.fillInClasses(klass);
        },
        "native class record 3 outside a table of 3");
    EXPECT_DEATH(NativeInitializer(core(), nullptr, abc.data(), abc.size(), NativeInitializer::kMaxCount, 1), "");
}

TEST_F(NativeInitializerTest, TheLibraryGivesTheEngineItsBuiltinTypes) {
    // The test library's classes take the builtin indexes 0 to 49.
    NativeInitializer natives(core(), nullptr, abc.data(), abc.size(), 128, 50);
    natives.fillInClasses(testBuiltinClasses());
    AbcPool* pool = parse(natives);
    struct Row {
        int32_t code;
        const char* name;
    };
    const Row rows[] = {{kBuiltinObject, "Object"},
                        {kBuiltinClass, "Class"},
                        {kBuiltinArray, "Array"},
                        {kBuiltinError, "Error"},
                        {kBuiltinInt, "int"},
                        {kBuiltinMath, "Math"},
                        {kBuiltinVector, "Vector"},
                        {kBuiltinVectorInt, "Vector.<int>"},
                        {kBuiltinNamespace, "Namespace"},
                        {kBuiltinDate, "Date"},
                        {kBuiltinNull, "null"},
                        {kBuiltinVoid, "void"},
                        {kBuiltinRegExp, "RegExp"},
                        {kBuiltinXML, "XML"},
                        {kBuiltinXMLList, "XMLList"}};
    // The vector specialisations are found by their library names and then named as scripts
    // see them.
    for (const Row& r : rows) {
        Traits* t = core()->builtinTraits(r.code);
        ASSERT_NE(t, nullptr) << r.name;
        EXPECT_EQ(text(t->name()), r.name);
        EXPECT_EQ(t->builtinType(), r.code) << r.name;
    }
    for (int32_t code : {kBuiltinNull, kBuiltinVoid}) {
        Traits* t = core()->builtinTraits(code);
        EXPECT_EQ(t->base(), nullptr);
        EXPECT_TRUE(t->isFinal());
        EXPECT_TRUE(t->isResolved());
        EXPECT_EQ(t->posType(), Traits::kNoAbcTraits);
    }
    // The class types, each the class of its instance type; "Vector$" exists in this library.
    for (int32_t i = 0; i < BuiltinTraits::kClassTypeCount; ++i) {
        Traits* c = core()->builtinType(kObjectCTraitsSlot + i);
        ASSERT_NE(c, nullptr) << BuiltinTraits::classTypeName(i);
        EXPECT_EQ(text(c->name()), BuiltinTraits::classTypeName(i));
    }
    EXPECT_EQ(core()->builtinType(kObjectCTraitsSlot)->itraits(), core()->builtinTraits(kBuiltinObject));
    EXPECT_EQ(core()->builtinType(kClassCTraitsSlot)->itraits(), core()->builtinTraits(kBuiltinClass));
    // Class rows size what the natives make: Array's instances and every class object of a row.
    const NativeClassDescriptor* array = natives.nativeClass(Toplevel::kArrayClassIndex);
    EXPECT_EQ(pool->classes().get(Toplevel::kArrayClassIndex)->itraits()->sizeofInstance(), array->instanceSize);
    EXPECT_EQ(pool->classes().get(Toplevel::kArrayClassIndex)->sizeofInstance(), array->classSize);
}

}  // namespace
