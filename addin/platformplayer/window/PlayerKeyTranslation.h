#pragma once

#include <X11/X.h>

#include <cstdint>

#include "platform/osx/ZorvelKey.h"

// Where on the keyboard a key sits, as script keyboard events report it.
enum PlayerKeyLocation : int32_t {
    kKeyLocationStandard = 0,
    kKeyLocationLeft = 1,
    kKeyLocationRight = 2,
    kKeyLocationNumPad = 3,
};

// The special-key codes a key record carries in place of a character.
enum PlayerSpecialKey : int32_t {
    kSpecialLeft = 1,
    kSpecialRight = 2,
    kSpecialHome = 3,
    kSpecialEnd = 4,
    kSpecialInsert = 5,
    kSpecialDelete = 6,
    kSpecialClear = 7,
    kSpecialBackspace = 8,
    kSpecialCut = 9,
    kSpecialCopy = 10,
    kSpecialPaste = 11,
    kSpecialSelectAll = 12,
    kSpecialEnter = 13,
    kSpecialUp = 14,
    kSpecialDown = 15,
    kSpecialPageUp = 16,
    kSpecialPageDown = 17,
    kSpecialTab = 18,
    kSpecialEscape = 19,
};

// One key event of the window as the player takes it: the key record (its character, or a
// special-key code with flag kKeyFlagTranslated set; its script key code; the modifiers; its
// location in `value`) and the character code script keyboard events carry.
struct PlayerKeyEvent {
    ZorvelKey key;
    int32_t charCode;
    bool down;
};

// Turns an X key event's keysyms into a key record. `keysym` is what the event types with its
// modifiers (XLookupString), `baseKeysym` the key's unshifted keysym (XLookupKeysym index 0),
// which names the key for its script key code and location; `state` the event's modifier mask.
// Control with A, C, V or X becomes the edit command (select all, copy, paste, cut). False for a
// keysym the player has no use for (a dead key, an unknown key without a character).
bool TranslatePlayerKey(KeySym keysym, KeySym baseKeysym, unsigned int state, bool down, PlayerKeyEvent* out);
