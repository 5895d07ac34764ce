// The button-sound tag's reader and which state changes play a sound. The movie writer's tag is
// played by the SimpleButton tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/sobject/DisplayList.h"
#include "core/splay/ButtonSounds.h"
#include "core/splay/DwzTags.h"

namespace {

TEST(ButtonSounds, ReadsEachChangesSoundAndRefusesRecordsPastTheEnd) {
    // Rolled out: none; rolled over: sound 3 with two loops; pressed: sound 4 stopped; released:
    // sound 3 plain.
    const std::vector<uint8_t> body = {0, 0, 3, 0, kSoundInfoHasLoops, 2, 0, 4, 0, kSoundInfoSyncStop, 3, 0, 0};
    auto read = ButtonSounds::Read(body.data(), static_cast<int32_t>(body.size()));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->changes[ButtonSounds::kRolledOut].soundId, 0);
    EXPECT_EQ(read->changes[ButtonSounds::kRolledOver].soundId, 3);
    EXPECT_EQ(read->changes[ButtonSounds::kRolledOver].start.loops, 2);
    EXPECT_EQ(read->changes[ButtonSounds::kPressed].soundId, 4);
    EXPECT_EQ(read->changes[ButtonSounds::kPressed].start.flags, kSoundInfoSyncStop);
    EXPECT_EQ(read->changes[ButtonSounds::kReleased].soundId, 3);
    EXPECT_EQ(read->changes[ButtonSounds::kReleased].start.loops, 1);
    // Every shorter body stops inside a record.
    for (size_t length = 0; length < body.size(); ++length)
        EXPECT_EQ(ButtonSounds::Read(body.data(), static_cast<int32_t>(length)), nullptr) << length;
}

TEST(ButtonSounds, OnlyTheFourChangesBetweenUpOverAndDownPlay) {
    constexpr int32_t kUp = DisplayList::kButtonUp, kOver = DisplayList::kButtonOver;
    constexpr int32_t kDown = DisplayList::kButtonDown, kOutDown = DisplayList::kButtonOutDown;
    struct Row {
        int32_t from, to, change;
    };
    const Row rows[] = {
        {kOver, kUp, ButtonSounds::kRolledOut},
        {kUp, kOver, ButtonSounds::kRolledOver},
        {kOver, kDown, ButtonSounds::kPressed},
        {kDown, kOver, ButtonSounds::kReleased},
        // Dragged out while pressed and back, released outside, a first state: nothing.
        {kDown, kOutDown, -1},
        {kOutDown, kDown, -1},
        {kOutDown, kUp, -1},
        {0, kUp, -1},
        {kUp, kUp, -1},
    };
    for (const Row& row : rows) EXPECT_EQ(ButtonSounds::ChangeOf(row.from, row.to), row.change) << row.from << row.to;
}

}  // namespace
