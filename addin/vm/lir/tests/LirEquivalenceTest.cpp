// Random small units evaluate the same whether or not the folder and the redundancy filter
// stand in the chain.
#include "vm/lir/testing/LirRandomUnit.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

namespace {

struct Pair {
    const char* name;
    LirChain first;
    LirChain second;
    bool blinding;
};

// Names the case in test listings (the default prints the record's bytes, pointers included).
void PrintTo(const Pair& pair, std::ostream* out) { *out << pair.name; }

class LirEquivalenceTest : public ::testing::TestWithParam<Pair> {};

TEST_P(LirEquivalenceTest, RandomUnitsEvaluateTheSame) {
    const Pair& pair = GetParam();
    std::mt19937 random(20261228);
    for (int unit = 0; unit < 1500; ++unit) {
        std::vector<uint8_t> bytes(32 + random() % 400);
        for (uint8_t& b : bytes) {
            b = static_cast<uint8_t>(random());
        }
        std::string difference =
            LirEquivalence::compare(bytes.data(), bytes.size(), pair.first, pair.second, pair.blinding);
        if (!difference.empty()) {
            std::string hex;
            for (uint8_t b : bytes) {
                static const char digits[] = "0123456789abcdef";
                hex += digits[b >> 4];
                hex += digits[b & 15];
            }
            FAIL() << "unit " << unit << ": " << difference << "\nbytes: " << hex;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chains, LirEquivalenceTest,
    ::testing::Values(Pair{"FoldedAgainstUnfolded", LirChain::kRecorded, LirChain::kFolded, false},
                      Pair{"FilterOnAgainstOff", LirChain::kFolded, LirChain::kFiltered, false},
                      Pair{"FilterWithoutFolder", LirChain::kRecorded, LirChain::kFilteredUnfolded, false},
                      Pair{"FilterOnAgainstOffBlinding", LirChain::kFolded, LirChain::kFiltered, true}),
    [](const ::testing::TestParamInfo<Pair>& info) { return std::string(info.param.name); });

}  // namespace
