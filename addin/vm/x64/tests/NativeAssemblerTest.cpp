// The assembler on hand-built units: results against the LIR evaluator, and the walk's rules.
#include "UnitFixture.h"

#include <gtest/gtest.h>

namespace {

using L = LirOpcode;

TEST(NativeAssemblerTest, ParameterPlusConstant) {
    UnitFixture u;
    LirIns* p = u.w.putParam(0, 0);
    LirIns* sum = u.w.put2(L::AddI32, p, u.w.putImmI32(5, false));
    u.w.put1(L::RetI32, sum);
    EXPECT_EQ("", u.check({37}));
}

}  // namespace
