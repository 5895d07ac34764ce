// Random LIR units compiled to machine code compute what the LIR evaluator computes: the same
// returned value or exit, and the same memory.
#include "UnitFixture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

namespace {

struct Setting {
    const char* name;
    bool farBranchesOnly;
    bool blindConstants;
    size_t blockBytes;
};

void PrintTo(const Setting& setting, std::ostream* out) { *out << setting.name; }

class NativeDifferentialTest : public ::testing::TestWithParam<Setting> {};

TEST_P(NativeDifferentialTest, RandomUnitsRunAsEvaluated) {
    const Setting& setting = GetParam();
    NativeConfig config;
    config.farBranchesOnly = setting.farBranchesOnly;
    config.blockBytes = setting.blockBytes;
    config.blindConstants = setting.blindConstants;
    std::mt19937 random(20261228);
    for (int unit = 0; unit < 1500; ++unit) {
        std::vector<uint8_t> bytes(32 + random() % 400);
        for (uint8_t& b : bytes) {
            b = static_cast<uint8_t>(random());
        }
        std::string listing;
        std::vector<uint8_t> code;
        std::string difference = NativeDifferential::compareRandom(bytes.data(), bytes.size(), config,
                                                                   setting.blindConstants, &listing, &code);
        if (!difference.empty()) {
            std::string hex;
            for (uint8_t b : bytes) {
                static const char digits[] = "0123456789abcdef";
                hex += digits[b >> 4];
                hex += digits[b & 15];
            }
            FAIL() << "unit " << unit << ": " << difference << "\nbytes: " << hex << "\n"
                   << listing << "\n"
                   << disassemble(code.data(), code.size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, NativeDifferentialTest,
                         ::testing::Values(Setting{"Plain", false, false, 1 << 20},
                                           Setting{"FarBranchesOnly", true, false, 1 << 20},
                                           Setting{"Blinded", false, true, 1 << 20},
                                           Setting{"SmallBlocks", false, false, 200}),
                         [](const ::testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });

}  // namespace
