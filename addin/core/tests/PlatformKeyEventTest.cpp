// Script key codes of platform key events: the special kinds, the keypad and the character table.
#include <gtest/gtest.h>

#include "core/PlatformKeyEvent.h"

namespace {

PlatformKeyEvent Special(int32_t kind) {
    return PlatformKeyEvent(kind, true, false, false, false, false, false, false, true, 0);
}
PlatformKeyEvent Keypad(int32_t code) {
    return PlatformKeyEvent(code, false, false, false, false, false, true, false, true, 0);
}
PlatformKeyEvent Character(int32_t code) {
    return PlatformKeyEvent(code, false, false, false, false, false, false, false, true, 0);
}

TEST(PlatformKeyEvent, KeyCodesFollowTheTables) {
    struct Case {
        const char* what;
        PlatformKeyEvent event;
        int32_t keyCode;
    };
    Case cases[] = {
        {"left", Special(1), 37},
        {"home", Special(3), 36},
        {"F1", Special(41), 112},
        {"F15", Special(55), 126},
        {"tab", Special(18), 9},
        {"caps lock", Special(23), 20},
        {"num lock", Special(24), 144},
        {"menu", Special(58), 93},
        {"first extended", Special(59), 0x1000000},
        {"last extended", Special(90), 0x1000000 + 31},
        {"shift", Special(101), 16},
        {"alt", Special(104), 18},
        {"keypad 5", Keypad('5'), 101},
        {"keypad 0", Keypad('0'), 96},
        {"keypad *", Keypad('*'), 106},
        {"keypad /", Keypad('/'), 111},
        {"keypad =", Keypad('='), 0},
        {"a", Character('a'), 65},
        {"A", Character('A'), 65},
        {"?", Character('?'), 191},
        {"at sign", Character('@'), 50},
        {")", Character(')'), 48},
        {"double quote", Character('"'), 222},
        {"~", Character('~'), 192},
        {"|", Character('|'), 220},
        {"space", Character(' '), 32},
        {"control", Character(3), 3},
        {"above ASCII", Character(0xE9), 0xE9},
    };
    for (Case& c : cases) {
        EXPECT_EQ(c.event.GetScriptKeyCode(), c.keyCode) << c.what;
        EXPECT_EQ(c.event.keyCode, c.keyCode) << c.what << " cached";
    }
}

TEST(PlatformKeyEvent, UnknownSpecialKindsAreNotCachedAndKnownCodesAre) {
    for (int32_t kind : {0, 9, 20, 33, 91, 100, 105}) {
        PlatformKeyEvent event = Special(kind);
        EXPECT_EQ(event.GetScriptKeyCode(), PlatformKeyEvent::kNoKeyCode) << kind;
        EXPECT_EQ(event.keyCode, PlatformKeyEvent::kNoKeyCode) << kind;
        // Asked again after the platform fixed its kind, the record looks again.
        event.code = 2;
        EXPECT_EQ(event.GetScriptKeyCode(), 39) << kind;
    }
    PlatformKeyEvent event = Character('q');
    EXPECT_EQ(event.GetScriptKeyCode(), 81);
    event.code = '1';
    EXPECT_EQ(event.GetScriptKeyCode(), 81);
    EXPECT_EQ(event.securityContext, nullptr);
}

}  // namespace
