// The helpers' call descriptors against the functions they call: each record points at its own
// function, with the kinds and count of that function's C++ type, pure exactly when its access
// set is empty, and never pure where the helper can run script code or throw.
#include "vm/jit/HelperDescriptorTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(HelperDescriptorTableTest, EveryDescriptorMatchesItsFunction) {
    std::set<std::string> names;
    std::set<const HelperSignature*> descriptors;
    ASSERT_FALSE(helperDescriptorTable().empty());
    for (const HelperDescriptorRow& row : helperDescriptorTable()) {
        SCOPED_TRACE(row.name);
        const HelperSignature& d = *row.descriptor;
        EXPECT_TRUE(names.insert(row.name).second);
        EXPECT_TRUE(descriptors.insert(row.descriptor).second);
        EXPECT_EQ(d.function, row.function);
        // Kinds, count and convention (bits 0-29) come from the type; bit 31 is not the record's.
        EXPECT_EQ(d.word & ~(kHelperPureBit | 1u << 31), row.typeWord);
        EXPECT_LE(d.argumentCount(), kHelperMaxArguments);
        EXPECT_TRUE(d.convention() == 3 || d.convention() == 0);
        EXPECT_EQ(d.storeRegions, d.isPure() ? 0u : uint32_t{kRegionAny});
    }
}

TEST(HelperDescriptorTableTest, HelpersThatRunScriptCodeOrThrowAreNeverPure) {
    // Conversions of atoms may call valueOf or toString, operators and property access run
    // script code, calls enter it, and the error exits throw.
    const char* const impure[] = {
        "JitHelperCalls::number",          "JitHelperCalls::integer",         "JitHelperCalls::string",
        "JitHelperCalls::equals",          "JitHelperCalls::lessThan",        "JitHelperCalls::lessEquals",
        "JitHelperCalls::opAdd",           "JitHelperCalls::callValue",       "JitHelperCalls::construct",
        "JitHelperCalls::getPropertyLate", "JitHelperCalls::setPropertyLate", "JitHelperCalls::throwNull",
        "JitHelperCalls::throwValue",      "JitHelperCalls::handleInterrupt", "JitCallHelpers::callBinding",
        "JitCallHelpers::vectorLength",    "JitEarlyCalls::interfaceBinding", "JitEarlyCalls::createInstance",
    };
    for (const char* name : impure) {
        SCOPED_TRACE(name);
        const HelperDescriptorRow* found = nullptr;
        for (const HelperDescriptorRow& row : helperDescriptorTable()) {
            if (std::string(row.name) == name) found = &row;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_FALSE(found->descriptor->isPure());
    }
}

}  // namespace
