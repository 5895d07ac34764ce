// A button's condition records as the writer lays them out, and damaged ones: what was read
// before a fault is still handed on, nothing outside the body is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/splay/ButtonActions.h"
#include "dwz/DwzRecords.h"

namespace {

struct Read {
    bool ok = false;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> records;
};

Read ReadConditions(const std::vector<uint8_t>& body) {
    Read r;
    r.ok = ForEachButtonConditionIn(body.data(), static_cast<int32_t>(body.size()),
                                    [&](uint16_t conditions, const uint8_t* actions, int32_t length) {
                                        r.records.emplace_back(conditions,
                                                               std::vector<uint8_t>(actions, actions + length));
                                    });
    return r;
}

}  // namespace

TEST(ButtonActionsTest, ConditionRecordsAreReadToTheirEndAndNoFurther) {
    DwzButtonRecord shown;
    shown.states = 0x0F;
    shown.id = 1;
    shown.depth = 1;
    // The writer's body starts with the id and the flags byte: the reader's body follows them.
    std::vector<uint8_t> written = DwzButton2Body(
        7, false, {shown}, {DwzButtonCondition{0x0004, {0x07, 0x00}}, DwzButtonCondition{0x0108, {0x06, 0x07, 0x00}}});
    const std::vector<uint8_t> body(written.begin() + 3, written.end());
    Read whole = ReadConditions(body);
    EXPECT_TRUE(whole.ok);
    ASSERT_EQ(whole.records.size(), 2u);
    EXPECT_EQ(whole.records[0], (std::pair<uint16_t, std::vector<uint8_t>>{0x0004, {0x07, 0x00}}));
    EXPECT_EQ(whole.records[1], (std::pair<uint16_t, std::vector<uint8_t>>{0x0108, {0x06, 0x07, 0x00}}));

    struct Case {
        const char* name;
        std::vector<uint8_t> body;
        bool ok;
        size_t records;
    };
    const Case cases[] = {
        {"no actions", {0, 0, 0}, true, 0},
        {"empty", {}, false, 0},
        {"offset inside itself", {1, 0, 0}, false, 0},
        {"offset past the end", {9, 0, 0}, false, 0},
        {"header cut", {3, 0, 0, 4, 0, 4}, false, 0},
        {"next record past the end", {3, 0, 0, 40, 0, 4, 0, 7, 0}, false, 0},
        {"next record inside the header", {3, 0, 0, 2, 0, 4, 0, 7, 0}, false, 0},
        {"second record cut", {3, 0, 0, 5, 0, 4, 0, 7, 0, 0}, false, 1},
        {"last record without actions", {3, 0, 0, 0, 0, 4, 0}, true, 1},
    };
    for (const Case& c : cases) {
        Read r = ReadConditions(c.body);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        EXPECT_EQ(r.records.size(), c.records) << c.name;
    }
}
