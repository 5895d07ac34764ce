// The key record a movie gets for a window key: movies before version 10 get no code for a
// character key from the window but for the digit and punctuation keys, and the player derives
// it from the character; later movies get the key's own code (on any layout).
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "platformplayer/window/PlayerKeyInput.h"

namespace {

TEST(PlayerKeyInput, OldMoviesGetKeyCodesFromTheCharacterButForDigitAndPunctuationKeys) {
    struct Case {
        const char* what;
        KeySym typed;
        KeySym base;
        int32_t version;
        int32_t keyCode;        // the record's code as the window gives it
        int32_t scriptKeyCode;  // what the movie hears
    };
    const Case cases[] = {
        // The key at Q's place typing "a" (a French layout).
        {"letter, version 10", XK_a, XK_q, 10, 'Q', 'Q'},
        {"letter, version 9", XK_a, XK_q, 9, -1, 'A'},
        {"digit, version 9", XK_1, XK_1, 9, '1', '1'},
        {"digit, version 5", XK_exclam, XK_1, 5, '1', '1'},
        {"punctuation, version 9", XK_semicolon, XK_semicolon, 9, 186, 186},
        // Special, modifier and keypad keys keep their own codes.
        {"special, version 9", XK_Return, XK_Return, 9, 13, 13},
        {"modifier, version 9", XK_Shift_L, XK_Shift_L, 9, 16, 16},
        {"function key, version 9", XK_F1, XK_F1, 9, 112, 112},
        {"keypad digit, version 9", XK_KP_5, XK_KP_5, 9, 101, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerKeyEvent event;
        ASSERT_TRUE(TranslatePlayerKey(c.typed, c.base, 0, true, &event));
        PlatformKeyEvent key = ToPlatformKey(event, c.version);
        EXPECT_EQ(key.keyCode, c.keyCode);
        EXPECT_EQ(key.GetScriptKeyCode(), c.scriptKeyCode);
    }
}

}  // namespace
