#include "platform/osx/ZorvelKey.h"

#include <cstring>

const uint8_t kMacToWindowsKeyCode[kMacKeyCodeCount] = {
    65,  83,  68,  70,  72,  71,  90,  88,  67,  86,  0,   66,  81,  87,  69,  82,   //
    89,  84,  49,  50,  51,  52,  54,  53,  187, 57,  55,  189, 56,  48,  221, 79,   //
    85,  219, 73,  80,  13,  76,  74,  222, 75,  186, 220, 188, 191, 78,  77,  190,  //
    9,   32,  192, 8,   13,  27,  17,  17,  16,  20,  18,  17,  16,  0,   17,  0,    //
    0,   110, 0,   106, 0,   107, 0,   144, 0,   0,   0,   111, 13,  0,   109, 0,    //
    0,   0,   96,  97,  98,  99,  100, 101, 102, 103, 0,   104, 105, 0,   0,   0,    //
    116, 117, 118, 114, 119, 120, 0,   122, 0,   124, 0,   125, 0,   121, 0,   123,  //
    0,   126, 45,  36,  33,  46,  115, 35,  113, 34,  112, 37,  39,  40,  38,  0,    //
};

namespace {

constexpr int32_t kWindowsCommandKey = 232;
constexpr int32_t kMacCommandKeyCode = 55;
constexpr int32_t kFirstKeyCodeVersion = 10;
constexpr int32_t kLastTranslatedKeyCode = 126;

// Command-A, C, V and X become the edit commands select all, copy, paste and cut.
int32_t EditCommand(int32_t character) {
    switch (character) {
    case 'a':
    case 'A': return 12;
    case 'c':
    case 'C': return 10;
    case 'v':
    case 'V': return 11;
    case 'x':
    case 'X': return 9;
    default: return 0;
    }
}

}  // namespace

void TranslateMacKey(ZorvelKey* key, int32_t character, int32_t macKeyCode, int32_t version) {
    key->character = character;
    key->keyCode = (version < kFirstKeyCodeVersion || macKeyCode < 0 || macKeyCode > kLastTranslatedKeyCode)
                       ? -1
                       : kMacToWindowsKeyCode[macKeyCode];
    key->flags[kKeyFlagOwnCharacter] = 1;
    key->flags[6] = 0;
    key->flags[kKeyFlagLast] = 1;
    key->value = key->flags[kKeyFlagOwnCharacter] ? 3 : 0;
    if (key->flags[kKeyFlagCommand]) {
        if (const int32_t command = EditCommand(character)) {
            key->character = command;
            key->flags[kKeyFlagTranslated] = 1;
            key->flags[kKeyFlagCommand] = 0;
        }
    }
}

void MakeKeyRecord(ZorvelKey* key, int32_t character, int32_t keyCode, uint32_t modifiers, int32_t version) {
    std::memset(key, 0, sizeof *key);
    key->keyCode = -1;
    key->flags[kKeyFlagLast] = 1;
    key->flags[kKeyFlagShift] = (modifiers & kMacShiftKeyMask) != 0;
    key->flags[kKeyFlagControl] = (modifiers & kMacControlKeyMask) != 0;
    key->flags[kKeyFlagOption] = (modifiers & kMacOptionKeyMask) != 0;
    key->flags[kKeyFlagCommand] = (modifiers & kMacCommandKeyMask) != 0;
    TranslateMacKey(key, character, keyCode, version);
}

void MakeKeyRecordFromEvent(ZorvelKey* key, const MacKeyEvent& event, int32_t version) {
    int32_t character = 0;
    if ((event.type == kMacEventKeyDown || event.type == kMacEventKeyUp) && !event.charactersIgnoringModifiers.empty())
        character = event.charactersIgnoringModifiers[0];
    MakeKeyRecord(key, character, event.keyCode, event.modifierFlags, version);
}

int32_t WindowsKeyCodeToMacKeyCode(int32_t code) {
    if (code == kWindowsCommandKey) return kMacCommandKeyCode;
    for (int32_t i = 0; i < kMacKeyCodeCount; ++i) {
        if (kMacToWindowsKeyCode[i] == code) return i;
    }
    return -1;
}
