// Signature words derived from helper types, and what decoding them gives.
#include "vm/lir/HelperSignature.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

int64_t intToAtom(void*, int32_t value) { return int64_t{value} << 3 | 6; }
double mathSin(double x) { return std::sin(x); }
double mathAtan2(double y, double x) { return std::atan2(y, x); }
void atomWriteBarrier(int64_t, int64_t, int64_t, int64_t) {}
void throwDomainMemoryRange(int64_t) {}
int32_t threeInts(int32_t a, int32_t b, int32_t c) { return a + b + c; }
uint32_t sevenArguments(void*, void*, int32_t, uint32_t, double, int64_t, void*) { return 0; }

// The words exist when the program is compiled.
static_assert(kHelperSignatureWord<true, 3, int64_t, void*, int32_t> == 0x580000cbu);
static_assert(kHelperSignatureWord<true, 3, double, double, double> == 0x58000124u);
static_assert(kHelperSignatureWord<false, 0, void> == 0u);

TEST(HelperSignatureTest, DecodingTheIntToAtomWord) {
    HelperSignature signature{nullptr, 0x580000cb, 0};
    EXPECT_TRUE(signature.isPure());
    EXPECT_EQ(signature.resultType(), kHelperQuad);
    ASSERT_EQ(signature.argumentCount(), 2u);
    EXPECT_EQ(signature.argumentType(0), kHelperQuad);
    EXPECT_EQ(signature.argumentType(1), kHelperI32);
    EXPECT_EQ(signature.convention(), 3u);
    EXPECT_EQ(HelperSignature::pure(&intToAtom).word, 0x580000cbu);
}

TEST(HelperSignatureTest, ArgumentCountIsTheGroupsUpToTheHighestNonZeroOne) {
    EXPECT_EQ((HelperSignature{nullptr, 0x18000003, 0}).argumentCount(), 0u);
    HelperSignature three{nullptr, 0x49u << 3 | kHelperI32, kRegionAny};
    ASSERT_EQ(three.argumentCount(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(three.argumentType(i), kHelperI32);
    }
    EXPECT_EQ(HelperSignature::impure(&threeInts).word & 0x7FFFFFF, 0x49u << 3 | kHelperI32);
    HelperSignature seven = HelperSignature::impure(&sevenArguments);
    ASSERT_EQ(seven.argumentCount(), 7u);
    const uint32_t expected[] = {kHelperQuad,   kHelperQuad, kHelperI32, kHelperU32,
                                 kHelperDouble, kHelperQuad, kHelperQuad};
    for (unsigned i = 0; i < 7; ++i) {
        EXPECT_EQ(seven.argumentType(i), expected[i]) << i;
    }
    EXPECT_EQ(seven.resultType(), kHelperU32);
}

TEST(HelperSignatureTest, DescriptorsArePureExactlyWhenTheirAccessSetIsEmpty) {
    const HelperSignature descriptors[] = {
        HelperSignature::pure(&intToAtom),
        HelperSignature::pure(&mathSin),
        HelperSignature::pure(&mathAtan2),
        HelperSignature::impure(&atomWriteBarrier),
        HelperSignature::impure<0>(&throwDomainMemoryRange),
        HelperSignature::indirect(static_cast<uint32_t (*)(void*, void*, int32_t, void*)>(nullptr)),
    };
    for (const HelperSignature& d : descriptors) {
        EXPECT_EQ(d.isPure(), d.storeRegions == 0) << std::hex << d.word;
        EXPECT_TRUE(d.storeRegions == 0 || d.storeRegions == 0xFFFFFFFF);
    }
    EXPECT_EQ(descriptors[4].convention(), 0u);
    EXPECT_EQ(descriptors[5].function, nullptr);
    EXPECT_EQ(descriptors[5].argumentCount(), 4u);
    EXPECT_EQ(descriptors[3].word, 0x18000000u | 03333u << 3);
}

}  // namespace
