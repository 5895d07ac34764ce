#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gpu/Shaders.h"

namespace {

// Records what the base setters pass on.
class RecordingShaders : public Shaders {
public:
    bool SetVec4Array(const char* name, const float* values, int32_t count) override {
        calls.push_back({name, std::vector<float>(values, values + 4), count});
        return true;
    }
    bool HasUniform(const char*) override { return true; }
    bool Use() override { return true; }
    bool Unuse() override { return true; }
    struct Call {
        std::string name;
        std::vector<float> values;
        int32_t count;
    };
    std::vector<Call> calls;
};

TEST(Shaders, BaseSettersReachTheArraySetter) {
    RecordingShaders s;
    const uint8_t rgba[4] = {255, 128, 0, 255};
    s.SetColor("tint", rgba);
    ASSERT_EQ(s.calls.size(), 1u);
    EXPECT_FLOAT_EQ(s.calls[0].values[0], 1.0f);
    EXPECT_NEAR(s.calls[0].values[1], 0.50196, 1e-5);
    EXPECT_FLOAT_EQ(s.calls[0].values[2], 0.0f);
    EXPECT_FLOAT_EQ(s.calls[0].values[3], 1.0f);
    EXPECT_EQ(s.calls[0].count, 1);

    const float m[16] = {};
    s.SetMatrix4("m", m, 2);
    EXPECT_EQ(s.calls.back().count, 8);
    s.SetMatrix3("n", m, 1);
    EXPECT_EQ(s.calls.back().count, 3);
    s.SetFloat2("f", 2, 3);
    EXPECT_EQ(s.calls.back().values, (std::vector<float>{2, 3, 0, 0}));
}

TEST(Shaders, ConstantRegisterNames) {
    RecordingShaders s;
    EXPECT_STREQ(s.ConstantRegisterName(true, 27), "fc27");
    EXPECT_STREQ(s.ConstantRegisterName(false, 249), "vc249");
}

}  // namespace
