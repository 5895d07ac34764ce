// URL-encoded variable lists decoded into string variables, by version and flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/VariableSink.h"

namespace {

class Recorder : public VariableSink {
public:
    void SetStringVariable(const char* name, const char* value) override {
        pairs.push_back(std::string(name) + "=" + value);
    }
    std::vector<std::string> pairs;
};

using Pairs = std::vector<std::string>;

TEST(VariablesTest, ListsAsATable) {
    struct Case {
        const char* text;
        int32_t version;
        bool hashEnds;
        Pairs expected;
    };
    const Case cases[] = {
        {"a=1&b=two+words", 8, false, {"a=1", "b=two words"}},
        {"a=1&&=skipped&c=3", 8, false, {"a=1", "c=3"}},
        {"a=1#b=2", 8, true, {"a=1"}},
        {"a=1#b=2", 8, false, {"a=1#b=2"}},
        {"a=x%41y&b=%4", 8, false, {"a=xAy", "b="}},
        {"a=%zz1", 8, false, {"a=zz1"}},
        {"a=x%00y", 9, false, {"a=x%00y"}},
        {"a=x%00y", 8, false, {"a=x"}},
        {"name", 8, false, {"name="}},
        {"a=%C3%A9&b=\xC3\xA9", 8, false, {"a=\xC3\xA9", "b=\xC3\xA9"}},
        {"", 8, false, {}},
    };
    for (const Case& c : cases) {
        Recorder target;
        CorePlayer::DecodeVariables(&target, c.text, false, c.version, true, false, nullptr, c.hashEnds);
        EXPECT_EQ(target.pairs, c.expected) << c.text;
    }
}

TEST(VariablesTest, VmObjectGetsThePairsToo) {
    Recorder target, vm;
    CorePlayer::DecodeVariables(&target, "x=1&y=2", false, 9, true, false, &vm, false);
    EXPECT_EQ(vm.pairs, (Pairs{"x=1", "y=2"}));
    CorePlayer::DecodeVariables(nullptr, "x=1", false, 9, true, false, &vm, false);
    CorePlayer::DecodeVariables(&target, nullptr, false, 9, true, false, &vm, false);
    EXPECT_EQ(vm.pairs.size(), 2u);
}

TEST(VariablesTest, ReservedCharactersKeepTheirEscapes) {
    const char text[] = "a%26b%3D+c%25";
    char out[64];
    char* at = out;
    const char* end = text + sizeof text - 1;
    for (const char* p = text; p < end;) p = CorePlayer::DecodeURLChar(p, end, &at, 8, false, false, true, false);
    *at = 0;
    EXPECT_STREQ(out, "a%26b%3D+c%25");
}

}  // namespace
